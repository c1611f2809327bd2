// JUCEUpdaterApplication: reads the command line, then starts the update in
// the window (with its look and feel) or, without a display or when asked,
// on the terminal; at shutdown it keeps the run's relaunch request for the
// end of the process.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "CommandLine.h"
#include "TerminalView.h"
#include "UpdateRun.h"
#include "UpdaterLookAndFeel.h"
#include "UpdaterWindow.h"
#include "host/StopRequests.h"

namespace Vintrel::Updater {

class JUCEUpdaterApplication : public juce::JUCEApplication {
 public:
  // The run's end goes to `end`, which the process reads after the
  // application is gone.
  // `parent`: the process that started the updater, as it was at start.
  JUCEUpdaterApplication(ProcessEnd& end, std::int64_t parent) : end_(end), parent_(parent) {}
  ~JUCEUpdaterApplication() override;

  const juce::String getApplicationName() override { return "Updater"; }
  // The version the build declares.
  const juce::String getApplicationVersion() override { return UPDATER_VERSION; }
  // Several updaters, one per product, may run at once.
  bool moreThanOneInstanceAllowed() override { return true; }

  void initialise(const juce::String& commandLine) override;
  void shutdown() override;

  void anotherInstanceStarted(const juce::String&) override {}
  void systemRequestedQuit() override { quit(); }
  void suspended() override {}
  void resumed() override {}

 private:
  // The run's first log line: when, which version, which product, which server.
  void logRunStart(const StartupRequest& request);
  // What an install waits for to close: --wait-pid's process, or the one
  // that started the updater unless a shell did.
  std::unique_ptr<Engine::Platform::WatchedProcess> awaitedProduct(const StartupRequest& request) const;
  // Without a display: the update on standard error, or only the check,
  // whose answer goes to standard output.
  void startOnTerminal(const StartupRequest& request, std::vector<Engine::TrustedKey> keys);
  void startInWindow(const StartupRequest& request, std::vector<Engine::TrustedKey> keys);

  // A signal or a console's closing ends the application as closing the
  // window does; the exit code says that it was stopped.
  std::unique_ptr<Host::StopRequests> stopRequests;
  std::unique_ptr<UpdaterWindow> mainWindow;
  std::unique_ptr<UpdaterLookAndFeel> lookAndFeel;
  // Without a window: the terminal and the run it shows.
  std::unique_ptr<TerminalView> terminal;
  std::unique_ptr<UpdateRun> terminalRun;
  ProcessEnd& end_;
  std::int64_t parent_;
};

}  // namespace Vintrel::Updater
