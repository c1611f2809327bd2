// Handing a verified installer over to run, and what its run ended in.
#include "core/UpdateEngine.h"

#include <algorithm>

#include "install/InstallThread.h"
#include "log/Log.h"

namespace Vintrel::Engine {

bool UpdateEngine::LaunchInstaller(const ProductKey& key, bool silent, const std::string& extra_argument,
                                    const std::string& unzip_dir) {
  ProductInfo* product = FindProductInfo(key);
  if (product == nullptr) {
    UPDATER_LOG(kCategoryUpdateManager, kLogWarning, "Could not find product info for " << key.id << " while launching install");
    return false;
  }
  Installer& installer = product->installer;
  if (installer.status != ProductStatus::InstallerAvailable) {
    UPDATER_LOG(kCategoryUpdateManager, kLogWarning,
                "Attempt to launch installer for " << product->description.name << " (" << key.id
                                                   << ") but installer is not available.");
    return false;
  }
  installer.silent = silent;
  installer.silent_arguments = product->description.silent_arguments;
  installer.extra_argument = extra_argument;
  installer.in_use.clear();
  installer.unzip_dir = unzip_dir.empty() ? product->description.install_dir : unzip_dir;
  installer.keep_delta_base = keep_delta_base_;
  installer.status = ProductStatus::InstallerStart;
  return true;
}

void UpdateEngine::ProcessInstallResults() {
  const std::optional<InstallResult> finished = InstallThread::GetInstance()->PopResult();
  if (!finished || finished->installer == nullptr) return;
  auto record = std::find_if(product_map_.begin(), product_map_.end(), [&](const auto& entry) {
    return entry.second.installer.file == finished->installer->file;
  });
  if (record == product_map_.end()) {
    UPDATER_LOG(kCategoryUpdateManager, kLogError,
                " Could not find product information for " << finished->installer->file.string()
                                                           << " to process completed installer");
    return;
  }
  // The run's own outcome: by now the record's status may have been
  // recomputed (the window removes a completed installer at once).
  const ProductStatus result = finished->status;
  UPDATER_LOG(kCategoryUpdateManager, kLogInfo,
              "Installation of " << record->second.description.name << record->second.installer.file.string()
                                 << " complete with status " << StatusText(result));
  const ProductKey key = record->first;
  Fire(ProductChangedEvent{key});
  RescanProduct(key);

  if (FindProductInfo(key) == nullptr) {
    UPDATER_LOG(kCategoryUpdateManager, kLogError, "Product '" << key.id << "' disapeared after install.");
    Fire(InstallFinishedEvent{key, false});
    return;
  }
  // The run decides: a product registered without a scanner keeps the
  // installed version it was registered with, so its rescan never finds it
  // up to date.
  const bool success = result == ProductStatus::InstallComplete;
  Fire(InstallFinishedEvent{key, success});
  UPDATER_LOG(kCategoryUpdateManager, kLogNotice,
              "Install of product '" << key.type << "/" << key.id << "' " << (success ? "succeeded" : "failed or was cancelled"));
}

}  // namespace Vintrel::Engine
