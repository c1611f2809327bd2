// JUCEUpdaterApplication: reads the command line, installs the look and
// feel, opens the update window and starts the update; at shutdown it keeps
// the window's relaunch request for the end of the process.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "CommandLine.h"
#include "UpdaterLookAndFeel.h"
#include "UpdaterWindow.h"

namespace Vintrel::Updater {

class JUCEUpdaterApplication : public juce::JUCEApplication {
 public:
  ~JUCEUpdaterApplication() override;

  const juce::String getApplicationName() override { return "Updater"; }
  const juce::String getApplicationVersion() override { return "1.4.1.148"; }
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

  std::unique_ptr<UpdaterWindow> mainWindow;
  std::unique_ptr<UpdaterLookAndFeel> lookAndFeel;
};

}  // namespace Vintrel::Updater
