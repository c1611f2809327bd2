// UpdaterWindow: the application's only visible window, the view of an
// update run: a message, a progress bar, the reason of a failed update for a
// few seconds, and after a failed install the choice of a manual install or
// quitting. It drives the run and ends the application when the run has
// ended. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "RunView.h"
#include "UpdateRun.h"
#include "UpdaterPanel.h"

namespace Vintrel::Updater {

class UpdaterWindow : public juce::DocumentWindow, public RunView, private juce::Timer {
 public:
  // What the run is given: see UpdateRun.
  UpdaterWindow(const std::string& sku, const std::string& server, const std::string& current_version,
                std::vector<Engine::TrustedKey> publisher_keys, bool relaunch_on_failure = false);
  ~UpdaterWindow() override;

  // Asks the message loop to stop; requests no relaunch by itself.
  void closeButtonPressed() override;
  // Starts the run, then shows the window while the update goes on. When no
  // update can start (no release, a system the release does not support, a
  // download that cannot begin), the window is never shown and the
  // application is asked to quit; the run's outcome gives exit code 1.
  void startUpdate();

  void ShowDownload(double fraction, std::int64_t done, std::int64_t total) override;
  void ShowBusy(int seconds, bool wait_begins) override;
  void ShowInstallStart() override;
  void Note(const std::string& text) override;
  void ShowInstall(double fraction) override;
  void ShowUpToDate(const std::string& line) override;
  void ShowFailure(const std::string& message, const std::string& reason) override;
  void ShowInstallFailed(const std::string& message, const std::string& reason, const std::string& installer) override;
  void ShowRestartRequired() override;
  void Finish() override;
  void EndUnstarted() override;

  // Set once the install has completed, or nothing had to be installed.
  const RunEnd& end() const { return run_.end(); }

 private:
  // Kept on the desktop, never shown.
  class SecondaryWindow : public juce::DocumentWindow {
   public:
    explicit SecondaryWindow(const char* title);
    void closeButtonPressed() override;
  };

  // Paints what changed since the last call, at once.
  void PaintChanges();
  // The run has ended on screen: the window stays until it is closed, or
  // until close_at_.
  void ShowEnd();
  // Only once the run has ended: until then, the run's own poll brings
  // every change.
  void timerCallback() override;
  // The manual install, offered after the silent one failed.
  void launchInstaller();

  UpdaterPanel panel_;
  SecondaryWindow log_window_;
  // Set while a failure is on screen: when the application ends.
  std::optional<std::chrono::steady_clock::time_point> close_at_;
  // Last: it refers to this window as its view.
  UpdateRun run_;
};

}  // namespace Vintrel::Updater
