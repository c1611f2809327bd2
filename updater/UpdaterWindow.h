// UpdaterWindow: the application's only visible window, the view of an
// update run: a message and the release it installs, a progress bar with
// the size and the time left, the reason of a failed update for a few
// seconds, after a failed install the choice of a manual install or
// quitting, and a link to the release notes. It appears once the run has
// something to show (a start that takes more than a moment included), and
// never for a run that ends at once. It drives the run and ends the
// application when the run has ended. Message thread only.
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
                std::vector<Engine::TrustedKey> publisher_keys, bool relaunch_on_failure = false,
                const std::string& channel = "", bool keep_delta_base = true);
  ~UpdaterWindow() override;

  // Asks the message loop to stop. Before any installer ran, the run is
  // cancelled (which relaunches the product when asked to on failure).
  void closeButtonPressed() override;
  // Starts the run; the window shows itself when the run shows something.
  // When no update can start (no release, a system the release does not
  // support, a download that cannot begin), the application is asked to
  // quit, after showing why if the window is on screen already; the run's
  // outcome gives exit code 1. An install waits for `awaited` to close.
  void startUpdate(std::unique_ptr<Engine::Platform::WatchedProcess> awaited = nullptr);

  void ShowChecking(const std::string& product) override;
  void ShowRelease(const std::string& release) override;
  void ShowNotes(const std::string& location) override;
  void ShowDownload(const DownloadProgress& progress) override;
  void ShowBusy(int seconds, bool wait_begins) override;
  void ShowWaiting(const std::string& line) override;
  void ShowInstallStart() override;
  void Note(const std::string& text) override;
  void ShowInstall(double fraction) override;
  void ShowUpToDate(const std::string& line) override;
  void ShowDownloaded(const std::string& line) override;
  void ShowInstalled(const std::string& line) override;
  void ShowFailure(const std::string& message, const ShownFailure& why) override;
  void ShowInstallFailed(const std::string& message, const ShownFailure& why, const std::string& installer) override;
  void ShowRestartRequired() override;
  void Finish() override;
  void EndUnstarted(const std::optional<ShownFailure>& why) override;

  // Set once the install has completed, or nothing had to be installed.
  const RunEnd& end() const { return run_.end(); }
  std::optional<Engine::PendingReport> Report() const { return run_.Report(); }

 private:
  // Kept on the desktop, never shown.
  class SecondaryWindow : public juce::DocumentWindow {
   public:
    explicit SecondaryWindow(const char* title);
    void closeButtonPressed() override;
  };

  // Puts the window on screen, once.
  void Appear();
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
  // The "What's new" link: the notes in the default browser.
  void openNotes();

  UpdaterPanel panel_;
  SecondaryWindow log_window_;
  // Set while a failure is on screen: when the application ends.
  std::optional<std::chrono::steady_clock::time_point> close_at_;
  // Where the release notes are, once the run said.
  std::string notes_;
  // The release's line, shown again once a wait for the product is over.
  std::string release_;
  // Last: it refers to this window as its view.
  UpdateRun run_;
};

}  // namespace Vintrel::Updater
