#include "UpdaterWindow.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "CommandLine.h"
#include "scanner/LocalProductInfo.h"

namespace Vintrel::Updater {

using UpdateManager::ProductStatus;

namespace {

constexpr int kWidth = 300;
constexpr int kHeight = 100;
constexpr int kPollMilliseconds = 50;
// Relaunches of a paused download before the update counts as failed.
constexpr std::int32_t kMaxDownloadRetries = 5;
constexpr auto kRetryPause = std::chrono::milliseconds(200);

constexpr char kDownloading[] = "Downloading latest version...";
constexpr char kInstalling[] = "Install in progress...";
constexpr char kUpdateFailed[] = "Update failed.";
constexpr char kInstallFailed[] = "Install failed.";

}  // namespace

UpdaterWindow::SecondaryWindow::SecondaryWindow(const char* title)
    : juce::DocumentWindow(title, juce::Colour(0xffffffff), juce::DocumentWindow::allButtons, true) {}

void UpdaterWindow::SecondaryWindow::closeButtonPressed() { setVisible(false); }

UpdaterWindow::UpdaterWindow(const std::string& sku, const std::string& server)
    : juce::DocumentWindow("Auto Update", juce::Colour(0xffd3d3d3), juce::DocumentWindow::closeButton, true),
      panel_(
          "main", [this] { launchInstaller(); }, [this] { closeButtonPressed(); }),
      log_window_("Log window"),
      update_manager_("", server.empty() ? std::string(kDefaultServerHost) : server),
      product_key_(sku, kProductType) {}

UpdaterWindow::~UpdaterWindow() {
  stopTimer();
  changeEvents().RemoveListener(this);
  clearContentComponent();
}

void UpdaterWindow::closeButtonPressed() { juce::JUCEApplication::quit(); }

void UpdaterWindow::startUpdate() {
  panel_.setBounds(0, 0, kWidth, kHeight);
  download_retries_ = 0;

  // Version "0.0": every release the server knows counts as newer.
  update_manager_.RegisterProduct(UpdateManager::LocalProductInfo(product_key_, product_key_.id, "0.0"));
  changeEvents().AddListener(this);

  try {
    const ProductStatus status = update_manager_.GetProductInfo(product_key_).installer.status;
    if (status == ProductStatus::Unknown || status == ProductStatus::UnsupportedOS || status == ProductStatus::Error) {
      std::exit(1);
    }
    if (!update_manager_.LaunchDownload(product_key_, UpdateManager::Restart)) std::exit(1);
  } catch (const std::out_of_range&) {
    std::exit(1);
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

void UpdaterWindow::stopUpdate() {
  stopTimer();
  changeEvents().RemoveListener(this);
}

void UpdaterWindow::OnEvent(const UpdateManager::ProductChangedEvent&) {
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
    case ProductStatus::DownloadInProgress:
      download_retries_ = 0;
      panel_.setMessage(kDownloading);
      panel_.progressValue = product->downloader->GetProgress();
      break;
    case ProductStatus::DownloadPaused:
      if (download_retries_++ >= kMaxDownloadRetries) {
        panel_.progressValue = 0;
        panel_.setMessage(kUpdateFailed);
        finished_ = true;
      } else {
        update_manager_.LaunchDownload(product_key_, 0);
        // Gives a server that just dropped the connection a moment.
        std::this_thread::sleep_for(kRetryPause);
      }
      break;
    case ProductStatus::DownloadError:
    case ProductStatus::Error:
      panel_.progressValue = 0;
      if (install_started_) {
        showInstallFailed();
      } else {
        panel_.setMessage(kUpdateFailed);
        finished_ = true;
      }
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

void UpdaterWindow::timerCallback() {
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
        if (install_started_) {
          showInstallFailed();
        } else {
          finished_ = true;
        }
        break;
      default:
        break;
    }
  } catch (const std::out_of_range&) {
    productMissing();
  }
  if (finished_) closeButtonPressed();
}

UpdateManager::EventSource<UpdateManager::ProductChangedEvent>& UpdaterWindow::changeEvents() {
  return update_manager_;
}

void UpdaterWindow::launchInstaller() {
  update_manager_.RescanProduct(product_key_);
  // The installer's own windows must be able to come in front.
  if (update_manager_.LaunchInstaller(product_key_, false, "", "")) setAlwaysOnTop(false);
}

void UpdaterWindow::showInstallFailed() {
  panel_.setMessage(kInstallFailed);
  panel_.showInstallerChoice();
}

void UpdaterWindow::productMissing() {
  std::cout << "Error: Product " << product_key_.id << " not found" << std::flush;
  panel_.setMessage(kUpdateFailed);
  finished_ = true;
}

}  // namespace Vintrel::Updater
