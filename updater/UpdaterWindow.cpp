#include "UpdaterWindow.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "CommandLine.h"
#include "install/FileDigest.h"
#include "log/Log.h"
#include "scanner/LocalProductInfo.h"

namespace Vintrel::Updater {

using UpdateManager::ProductStatus;

namespace {

constexpr int kWidth = 300;
constexpr int kHeight = 100;
constexpr int kPollMilliseconds = 50;
// Download attempts in a row that bring no byte before the update counts as
// failed; an attempt that brings some starts the count again.
constexpr std::int32_t kMaxDownloadRetries = 5;
constexpr auto kRetryPause = std::chrono::milliseconds(200);
// How long a failure stays on screen unless the user closes the window.
constexpr auto kFailureShown = std::chrono::seconds(5);

constexpr char kDownloading[] = "Downloading latest version...";
constexpr char kInstalling[] = "Install in progress...";
constexpr char kUpdateFailed[] = "Update failed.";
constexpr char kInstallFailed[] = "Install failed.";

// The reason shown under "Update failed.", in plain words.
std::string DownloadFailureReason(UpdateManager::DownloadFailure failure) {
  using UpdateManager::DownloadFailure;
  switch (failure) {
    case DownloadFailure::Refused:
      return "The server refused the download.";
    case DownloadFailure::BadReply:
      return "The server's reply could not be used.";
    case DownloadFailure::Unverified:
      return "The download could not be verified.";
    case DownloadFailure::FileError:
      return "The download could not be saved.";
    case DownloadFailure::UnsupportedAddress:
      return "The download address is not supported.";
    case DownloadFailure::NoSpace:
      return "There is not enough free disk space for the download.";
    case DownloadFailure::Unreachable:
    case DownloadFailure::None:
      break;
  }
  return "The server stopped answering.";
}

}  // namespace

UpdaterWindow::SecondaryWindow::SecondaryWindow(const char* title)
    : juce::DocumentWindow(title, juce::Colour(0xffffffff), juce::DocumentWindow::allButtons, true) {}

void UpdaterWindow::SecondaryWindow::closeButtonPressed() { setVisible(false); }

UpdaterWindow::UpdaterWindow(const std::string& sku, const std::string& server, const std::string& current_version,
                             std::vector<UpdateManager::PublicKey> publisher_keys)
    : juce::DocumentWindow("Auto Update", juce::Colour(0xffd3d3d3), juce::DocumentWindow::closeButton, true),
      panel_(
          "main", [this] { launchInstaller(); }, [this] { closeButtonPressed(); }),
      log_window_("Log window"),
      update_manager_("", ResourcesServer(server)),
      product_key_(sku, kProductType),
      server_(ResourcesServer(server)),
      current_version_(current_version.empty() ? "0.0" : current_version) {
  update_manager_.SetPublisherKeys(std::move(publisher_keys));
}

UpdaterWindow::~UpdaterWindow() {
  stopTimer();
  changeEvents().RemoveListener(this);
  clearContentComponent();
  // Off the screen at once: destroying the update manager below waits for
  // an installer the user may have started.
  removeFromDesktop();
  log_window_.removeFromDesktop();
}

void UpdaterWindow::closeButtonPressed() { juce::JUCEApplication::quit(); }

void UpdaterWindow::startUpdate() {
  panel_.setBounds(0, 0, kWidth, kHeight);
  download_retries_ = 0;

  // Without a version given, "0.0": every release the server knows counts as
  // newer.
  update_manager_.RegisterProduct(UpdateManager::LocalProductInfo(product_key_, product_key_.id, current_version_));
  changeEvents().AddListener(this);

  try {
    const ProductStatus status = update_manager_.GetProductInfo(product_key_).installer.status;
    if (status == ProductStatus::Unknown || status == ProductStatus::Error) {
      cannotStart("no release of product '" + product_key_.id + "' could be found on the resources server " + server_);
    }
    if (status == ProductStatus::UnsupportedOS) {
      cannotStart("the latest release of product '" + product_key_.id + "' does not support this system");
    }
    if (status == ProductStatus::UpToDate) {
      // Nothing to install: the product starts again at once, no window.
      UPDATER_LOG(UpdateManager::kCategoryUpdateManager, UpdateManager::kLogNotice,
                  "Product " << product_key_.id << " is up to date: version " << current_version_ << " installed, "
                             << update_manager_.GetProductInfo(product_key_).description.latest_version
                             << " released");
      relaunch_ = true;
      finished_ = true;
      closeButtonPressed();
      return;
    }
    // What an earlier run left of this very release goes on where it
    // stopped; anything else starts over.
    const unsigned flags = update_manager_.ResumesEarlierDownload(product_key_) ? 0u : UpdateManager::Restart;
    if (!update_manager_.LaunchDownload(product_key_, flags)) {
      cannotStart("the download of product '" + product_key_.id + "' could not be started");
    }
  } catch (const std::out_of_range&) {
    cannotStart("product '" + product_key_.id + "' is not known");
  }
  panel_.setMessage(kDownloading);

  setUsingNativeTitleBar(true);
  centreWithSize(kWidth, kHeight);
  setVisible(true);
  setContentNonOwned(&panel_, true);
  toFront(true);
  setAlwaysOnTop(true);

  startTimer(kPollMilliseconds);
}

void UpdaterWindow::cannotStart(const std::string& why) {
  UPDATER_LOG(UpdateManager::kCategoryUpdateManager, UpdateManager::kLogError, "Cannot update: " << why);
  std::cerr << "updater: " << why << " (details in " << UpdateManager::CLog::GetInstance()->LogFilePath() << ")"
            << std::endl;
  std::exit(1);
}

void UpdaterWindow::stopUpdate() {
  stopTimer();
  changeEvents().RemoveListener(this);
}

void UpdaterWindow::OnEvent(const UpdateManager::ProductChangedEvent&) {
  // Once the update has ended, a late change cannot take it up again.
  if (finished_) return;
  UpdateManager::ProductInfo* product = nullptr;
  try {
    product = &update_manager_.GetProductInfo(product_key_);
  } catch (const std::out_of_range&) {
    productMissing();
    return;
  }
  const ProductStatus status = product->installer.status;
  switch (status) {
    case ProductStatus::UpdateNeeded:
      // Nothing is being fetched in this state: the installer that was
      // downloaded, or was about to run, has gone or no longer matches.
      fail(kUpdateFailed, "The downloaded installer is missing or was changed.");
      break;
    case ProductStatus::DownloadInProgress:
      panel_.setMessage(kDownloading);
      panel_.progressValue = product->downloader->GetProgress();
      break;
    case ProductStatus::DownloadPaused:
      resumeDownload(*product);
      break;
    case ProductStatus::DownloadError:
    case ProductStatus::Error:
      panel_.progressValue = 0;
      endedInError(*product);
      break;
    case ProductStatus::InstallerAvailable:
      if (install_started_) break;
      install_started_ = true;
      update_manager_.LaunchInstaller(product_key_, true, "", "");
      panel_.setMessage(kInstalling);
      panel_.progressValue = -1;
      break;
    case ProductStatus::InstallInProgress: {
      panel_.setMessage(kInstalling);
      const double progress = product->installer.progress;
      if (progress >= 0) panel_.progressValue = progress;
      break;
    }
    case ProductStatus::InstallComplete:
      // Removes the installer and its confirm file before the product restarts.
      update_manager_.CancelDownload(product_key_);
      relaunch_ = true;
      finished_ = true;
      closeButtonPressed();
      break;
    default:
      std::cout << "Update status not handled: " << static_cast<std::int32_t>(status) << std::flush;
      break;
  }
}

void UpdaterWindow::resumeDownload(const UpdateManager::ProductInfo& product) {
  const auto on_disk = static_cast<std::int64_t>(UpdateManager::FileSize(product.installer.file));
  download_retries_ = on_disk > bytes_at_launch_ ? 0 : download_retries_ + 1;
  if (download_retries_ >= kMaxDownloadRetries) {
    fail(kUpdateFailed, DownloadFailureReason(product.downloader->GetFailure()));
    return;
  }
  if (!update_manager_.LaunchDownload(product_key_, 0)) {
    fail(kUpdateFailed, "The download could not be resumed.");
    return;
  }
  bytes_at_launch_ = product.installer.resume_offset;
  // Gives a server that just dropped the connection a moment.
  std::this_thread::sleep_for(kRetryPause);
}

void UpdaterWindow::timerCallback() {
  // What changed since the last tick is painted here rather than at the
  // display's next vertical blank: where the system reports none (Windows
  // programs under Wine), JUCE would otherwise never repaint the window.
  if (auto* peer = getPeer()) peer->performAnyPendingRepaintsNow();
  if (close_at_) {
    if (std::chrono::steady_clock::now() >= *close_at_) closeButtonPressed();
    return;
  }
  update_manager_.PollStatuses();
  update_manager_.ProcessInstallResults();
  try {
    const UpdateManager::ProductInfo& product = update_manager_.GetProductInfo(product_key_);
    switch (product.installer.status.load()) {
      case ProductStatus::DownloadInProgress:
        panel_.progressValue = product.downloader->GetProgress();
        break;
      case ProductStatus::InstallInProgress: {
        const double progress = product.installer.progress;
        if (progress >= 0) panel_.progressValue = progress;
        break;
      }
      case ProductStatus::DownloadError:
      case ProductStatus::Error:
        endedInError(product);
        break;
      default:
        break;
    }
  } catch (const std::out_of_range&) {
    productMissing();
  }
  if (finished_ && !close_at_) closeButtonPressed();
}

UpdateManager::EventSource<UpdateManager::ProductChangedEvent>& UpdaterWindow::changeEvents() {
  return update_manager_;
}

void UpdaterWindow::launchInstaller() {
  update_manager_.RescanProduct(product_key_);
  // The installer's own windows must be able to come in front.
  if (update_manager_.LaunchInstaller(product_key_, false, "", "")) setAlwaysOnTop(false);
}

void UpdaterWindow::endedInError(const UpdateManager::ProductInfo& product) {
  if (install_started_) {
    showInstallFailed();
  } else if (!finished_) {
    fail(kUpdateFailed, DownloadFailureReason(product.downloader->GetFailure()));
  }
}

void UpdaterWindow::showInstallFailed() {
  panel_.setMessage(kInstallFailed);
  panel_.showInstallerChoice();
}

void UpdaterWindow::productMissing() {
  std::cout << "Error: Product " << product_key_.id << " not found" << std::flush;
  fail(kUpdateFailed, "The product is no longer known.");
}

void UpdaterWindow::fail(const std::string& message, const std::string& reason) {
  UPDATER_LOG(UpdateManager::kCategoryUpdateManager, UpdateManager::kLogError,
              "Update of " << product_key_.id << " failed: " << reason);
  panel_.progressValue = 0;
  panel_.setMessage(message);
  panel_.showReason(reason);
  finished_ = true;
  close_at_ = std::chrono::steady_clock::now() + kFailureShown;
}

}  // namespace Vintrel::Updater
