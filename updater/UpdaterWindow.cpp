#include "UpdaterWindow.h"

#include <iostream>

#include "log/Escaped.h"

namespace Vintrel::Updater {

namespace {

constexpr int kWidth = 300;
constexpr int kHeight = 100;
constexpr int kRepaintMilliseconds = 50;
// How long a failure, or a restart still needed, stays on screen unless the
// user closes the window.
constexpr auto kEndShown = std::chrono::seconds(5);

}  // namespace

UpdaterWindow::SecondaryWindow::SecondaryWindow(const char* title)
    : juce::DocumentWindow(title, juce::Colour(0xffffffff), juce::DocumentWindow::allButtons, true) {}

void UpdaterWindow::SecondaryWindow::closeButtonPressed() { setVisible(false); }

UpdaterWindow::UpdaterWindow(const std::string& sku, const std::string& server, const std::string& current_version,
                             std::vector<Engine::TrustedKey> publisher_keys, bool relaunch_on_failure)
    : juce::DocumentWindow("Auto Update", juce::Colour(0xffd3d3d3), juce::DocumentWindow::closeButton, true),
      panel_(
          "main", [this] { launchInstaller(); }, [this] { closeButtonPressed(); }),
      log_window_("Log window"),
      run_(*this, sku, server, current_version, std::move(publisher_keys), relaunch_on_failure) {}

UpdaterWindow::~UpdaterWindow() {
  stopTimer();
  run_.Stop();
  clearContentComponent();
  // Off the screen at once: destroying the run's update manager waits for
  // an installer the user may have started.
  removeFromDesktop();
  log_window_.removeFromDesktop();
}

void UpdaterWindow::closeButtonPressed() { juce::JUCEApplication::quit(); }

void UpdaterWindow::startUpdate() {
  panel_.setBounds(0, 0, kWidth, kHeight);
  if (!run_.Start()) return;

  setUsingNativeTitleBar(true);
  centreWithSize(kWidth, kHeight);
  setVisible(true);
  setContentNonOwned(&panel_, true);
  toFront(true);
  setAlwaysOnTop(true);
  PaintChanges();
}

void UpdaterWindow::PaintChanges() {
  // Painted now rather than at the display's next vertical blank: where the
  // system reports none (Windows programs under Wine), JUCE would otherwise
  // never repaint the window. Nothing is painted when nothing changed.
  if (auto* peer = getPeer()) peer->performAnyPendingRepaintsNow();
}

void UpdaterWindow::ShowDownload(double fraction, std::int64_t, std::int64_t) {
  panel_.setMessage(kDownloading);
  panel_.setProgress(fraction);
  panel_.showProgress();
  PaintChanges();
}

void UpdaterWindow::ShowBusy(int seconds, bool) {
  panel_.setMessage(kDownloading);
  panel_.showReason(BusyText(seconds));
  PaintChanges();
}

// Until the installer runs, the bar is drawn empty.
void UpdaterWindow::ShowInstallStart() {
  panel_.setMessage(kInstalling);
  panel_.setProgress(-1);
  PaintChanges();
}

void UpdaterWindow::ShowInstall(double fraction) {
  panel_.setMessage(kInstalling);
  // An installer's progress is rarely known: without it (below 0, or not a
  // number) the bar is full, the download being done, rather than empty for
  // as long as the installer runs.
  panel_.setProgress(fraction >= 0 ? fraction : 1.0);
  PaintChanges();
}

// With no line end, as the window has always written these.
void UpdaterWindow::Note(const std::string& text) { std::cout << Engine::Escaped(text) << std::flush; }

// The product starts again at once: nothing to show.
void UpdaterWindow::ShowUpToDate(const std::string&) {}

void UpdaterWindow::ShowFailure(const std::string& message, const std::string& reason) {
  panel_.setProgress(0);
  panel_.setMessage(message);
  panel_.showReason(reason);
  close_at_ = std::chrono::steady_clock::now() + kEndShown;
  ShowEnd();
}

// The reason is in the log: the buttons take its place.
void UpdaterWindow::ShowInstallFailed(const std::string& message, const std::string&, const std::string&) {
  panel_.setProgress(0);
  panel_.setMessage(message);
  panel_.showInstallerChoice();
  ShowEnd();
}

// The product starts once the window closes.
void UpdaterWindow::ShowRestartRequired() {
  panel_.setProgress(1);
  panel_.setMessage(kRestartRequired);
  close_at_ = std::chrono::steady_clock::now() + kEndShown;
  ShowEnd();
}

void UpdaterWindow::Finish() { closeButtonPressed(); }

// Never shown: the reason went to standard error.
void UpdaterWindow::EndUnstarted() { juce::JUCEApplication::quit(); }

void UpdaterWindow::ShowEnd() {
  PaintChanges();
  // From here the user may press the buttons, whose highlights are painted
  // on the timer too.
  startTimer(kRepaintMilliseconds);
}

void UpdaterWindow::timerCallback() {
  PaintChanges();
  if (close_at_ && std::chrono::steady_clock::now() >= *close_at_) closeButtonPressed();
}

void UpdaterWindow::launchInstaller() {
  if (!run_.LaunchInstaller()) return;
  // The installer's own windows must be able to come in front, and it runs
  // once: the buttons come back only if it fails.
  setAlwaysOnTop(false);
  panel_.disableInstallerChoice();
  PaintChanges();
}

}  // namespace Vintrel::Updater
