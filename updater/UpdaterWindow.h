// UpdaterWindow: the application's only visible window and the driver of the
// update of one product: it registers the product, downloads its latest
// installer, installs it silently, offers a manual install after a failure,
// and ends the application, asking for a relaunch once the install has
// completed. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "UpdaterPanel.h"
#include "core/Events.h"
#include "core/UpdateManager.h"

namespace Vintrel::Updater {

class UpdaterWindow : public juce::DocumentWindow,
                      public UpdateManager::IEventListener<UpdateManager::ProductChangedEvent>,
                      public juce::Timer {
 public:
  // `server` may be empty: the built-in resources server is used then.
  // Releases are installed only when signed by one of `publisher_keys`, if
  // any are given, and only when newer than `current_version` (the product
  // counts as version "0.0" when it is empty).
  UpdaterWindow(const std::string& sku, const std::string& server, const std::string& current_version,
                std::vector<UpdateManager::PublicKey> publisher_keys);
  ~UpdaterWindow() override;

  // Asks the message loop to stop; requests no relaunch by itself.
  void closeButtonPressed() override;
  // Registers the product and starts its download, then shows the window.
  // Ends the process with exit code 1 when there is nothing to download.
  virtual void startUpdate();
  virtual void stopUpdate();

  void OnEvent(const UpdateManager::ProductChangedEvent& event) override;
  void timerCallback() override;

  // Set once the install has completed.
  bool relaunch() const { return relaunch_; }

 private:
  // Kept on the desktop, never shown.
  class SecondaryWindow : public juce::DocumentWindow {
   public:
    explicit SecondaryWindow(const char* title);
    void closeButtonPressed() override;
  };

  UpdateManager::EventSource<UpdateManager::ProductChangedEvent>& changeEvents();
  // The manual install, offered after the silent one failed.
  void launchInstaller();
  // A download or install that ended in error: the installer choice once
  // the install has started, otherwise the end of the update.
  void endedInError(const UpdateManager::ProductInfo& product);
  void showInstallFailed();
  // Before the window is shown: the reason on standard error and in the
  // log, then the end of the process with exit code 1.
  [[noreturn]] void cannotStart(const std::string& why);
  void productMissing();
  // Shows `message` with `reason` in the bar's place, stops following the
  // product and ends the application a few seconds later.
  void fail(const std::string& message, const std::string& reason);
  // A paused download: resumed, or given up after attempts that brought
  // nothing.
  void resumeDownload(const UpdateManager::ProductInfo& product);

  UpdaterPanel panel_;
  SecondaryWindow log_window_;
  UpdateManager::UpdateManager update_manager_;
  bool finished_ = false;
  UpdateManager::ProductKey product_key_;
  bool relaunch_ = false;
  bool install_started_ = false;
  // Download attempts in a row that added no byte to the file.
  std::int32_t download_retries_ = 0;
  // The file's size when the current attempt started.
  std::int64_t bytes_at_launch_ = 0;
  // The resources server asked.
  std::string server_;
  std::string current_version_;
  // Set while a failure is on screen: when the application ends.
  std::optional<std::chrono::steady_clock::time_point> close_at_;
};

}  // namespace Vintrel::Updater
