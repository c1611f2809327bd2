#include "UpdaterWindow.h"

#include <iostream>

#include "DownloadFigures.h"
#include "host/Browser.h"
#include "log/Escaped.h"
#include "log/Log.h"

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
                             std::vector<Engine::TrustedKey> publisher_keys, bool relaunch_on_failure,
                             const std::string& channel, bool keep_delta_base)
    : juce::DocumentWindow("Auto Update", juce::Colour(0xffd3d3d3), juce::DocumentWindow::closeButton, true),
      panel_(
          "main", [this] { launchInstaller(); }, [this] { closeButtonPressed(); }, [this] { openNotes(); }),
      log_window_("Log window"),
      run_(*this, sku, server, current_version, std::move(publisher_keys), relaunch_on_failure, channel,
           keep_delta_base) {}

UpdaterWindow::~UpdaterWindow() {
  stopTimer();
  run_.Stop();
  clearContentComponent();
  // Off the screen at once: destroying the run's update manager waits for
  // an installer the user may have started.
  removeFromDesktop();
  log_window_.removeFromDesktop();
}

void UpdaterWindow::closeButtonPressed() {
  run_.Cancel();
  juce::JUCEApplication::quit();
}

void UpdaterWindow::startUpdate(std::unique_ptr<Engine::Platform::WatchedProcess> awaited) {
  panel_.setBounds(0, 0, kWidth, kHeight);
  run_.AwaitBeforeInstall(std::move(awaited));
  run_.Start();
}

void UpdaterWindow::Appear() {
  if (isVisible()) return;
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

void UpdaterWindow::ShowChecking(const std::string& product) {
  panel_.setMessage(kChecking);
  panel_.setDetail(product);
  panel_.setBarTexts({});
  panel_.setProgress(-1);
  panel_.showProgress();
  Appear();
  PaintChanges();
}

void UpdaterWindow::ShowRelease(const std::string& release) {
  release_ = release;
  panel_.setDetail(release);
}

void UpdaterWindow::ShowNotes(const std::string& location) {
  notes_ = location;
  panel_.showNotesLink(true);
}

void UpdaterWindow::ShowDownload(const DownloadProgress& progress) {
  panel_.setMessage(kDownloading);
  panel_.setBarTexts(BarTexts(progress));
  panel_.setProgress(progress.fraction);
  panel_.showProgress();
  Appear();
  PaintChanges();
}

void UpdaterWindow::ShowBusy(int seconds, bool) {
  Appear();
  panel_.setMessage(kDownloading);
  panel_.showReason(BusyText(seconds));
  PaintChanges();
}

// The bar stays as the download left it.
void UpdaterWindow::ShowWaiting(const std::string& line) {
  panel_.setMessage(kInstalling);
  panel_.setDetail(line);
  Appear();
  PaintChanges();
}

// Until the installer runs, the bar is drawn empty.
void UpdaterWindow::ShowInstallStart() {
  panel_.setMessage(kInstalling);
  if (!release_.empty()) panel_.setDetail(release_);
  panel_.setBarTexts({});
  panel_.setProgress(-1);
  Appear();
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
// A fetch for later runs without a window.
void UpdaterWindow::ShowDownloaded(const std::string&) {}

void UpdaterWindow::ShowInstalled(const std::string&) {}

// The detail is in the log; the user reads the sentence.
void UpdaterWindow::ShowFailure(const std::string& message, const ShownFailure& why) {
  panel_.setProgress(0);
  panel_.setMessage(message);
  panel_.showReason(why.sentence);
  close_at_ = std::chrono::steady_clock::now() + kEndShown;
  Appear();
  ShowEnd();
}

// The buttons take the bar's place; the sentence, the second line's.
void UpdaterWindow::ShowInstallFailed(const std::string& message, const ShownFailure& why, const std::string&) {
  panel_.setProgress(0);
  panel_.setMessage(message);
  panel_.setDetail(why.sentence);
  panel_.showInstallerChoice();
  // The user's choice is needed: on screen even when nothing showed it yet.
  Appear();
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

// A window not on screen stays off it: the reason went to standard error.
void UpdaterWindow::EndUnstarted(const std::optional<ShownFailure>& why) {
  if (isVisible() && why) {
    ShowFailure(kUpdateFailed, *why);
    return;
  }
  juce::JUCEApplication::quit();
}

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

void UpdaterWindow::openNotes() {
  if (Host::OpenInBrowser(notes_)) return;
  UPDATER_LOG(Engine::kCategoryUpdateManager, Engine::kLogWarning,
              "Cannot open the release notes " << notes_ << ": no browser could be started");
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
