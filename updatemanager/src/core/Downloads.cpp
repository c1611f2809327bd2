// Starting, stopping and cancelling a product's download.
#include "core/UpdateEngine.h"

#include <boost/filesystem/operations.hpp>

#include "core/Mirrors.h"
#include "core/SignedClaim.h"
#include "download/HttpHeaderText.h"
#include "log/Log.h"

namespace Vintrel::Engine {

namespace fs = boost::filesystem;

bool UpdateEngine::LaunchDownload(const ProductKey& key, unsigned flags) {
  ProductInfo* product = FindProductInfo(key);
  if (product == nullptr) {
    UPDATER_LOG(kCategoryUpdateManager, kLogError, "Could not find product info for " << key.id << " while launching download");
    return false;
  }
  Installer& installer = product->installer;
  const std::string& name = product->description.name;
  const auto refuse = [&] {
    UPDATER_LOG(kCategoryUpdateManager, kLogWarning,
                " Attempt to launch download for " << name << " (" << key.type << "/" << key.id << ") but status is "
                                                   << StatusText(installer.status));
    return false;
  };
  // An installer about to run, or running, is never fetched again under
  // it, not even to start over: its file is in use.
  if (installer.status == ProductStatus::InstallerStart || installer.status == ProductStatus::InstallInProgress) {
    return refuse();
  }
  const ProductDescription& offered = product->description;
  if ((flags & Reuse) && HoldsFetchedRelease(key)) {
    UPDATER_LOG(kCategoryUpdateManager, kLogInfo,
                " Check again the download of " << name << " (" << key.type << "/" << key.id << ") an earlier run made");
    DownloadRequest request{installer.url,     installer.file.string(), offered.checksum,     offered.size,
                            offered.size,      publisher_keys_,         ClaimOf(key, offered), offered.delegations};
    request.verify_only = true;
    request.extension = InstallerExtension(installer.file);
    // Written again once the file has passed the checks once more.
    boost::system::error_code ignored;
    fs::remove(installer.ConfirmPath(), ignored);
    product->downloader->Start(request);
    installer.partial_bytes = offered.size;
    installer.status = ProductStatus::DownloadInProgress;
    return true;
  }
  if (flags & Restart) CancelDownload(key);
  // Read before the status is computed again, which forgets how a failed
  // download ended.
  const std::int64_t start = DownloadStart(key);
  ComputeStatus(*product);
  const ProductStatus status = installer.status;
  if (!(flags & Restart) && status != ProductStatus::UpdateNeeded && status != ProductStatus::DownloadPaused) {
    return refuse();
  }
  if (installer.file.empty() || !DownloadFileName(installer.url)) {
    UPDATER_LOG(kCategoryUpdateManager, kLogError, "Refusing to download " << WithoutPassword(installer.url) << ": it names no usable file");
    return false;
  }
  if (!CreateDownloadFolder(installer.file)) return false;

  UPDATER_LOG(kCategoryUpdateManager, kLogInfo, " Launch download for " << name << " (" << key.type << "/" << key.id << ")");
  const ProductDescription& release = product->description;
  // A confirm file would vouch for the file before this download verifies
  // it; the file itself goes when nothing in it is worth going on from.
  boost::system::error_code ignored;
  fs::remove(installer.ConfirmPath(), ignored);
  if (start == 0) fs::remove(installer.file, ignored);
  // A part of the file itself is worth more than a patch: the delta is for
  // a download that starts from nothing.
  const std::optional<DeltaRoute> delta = start == 0 ? ChooseDelta(*product) : std::nullopt;
  if (!delta) {
    // A patch of an earlier attempt that no longer leads anywhere.
    fs::remove(installer.PatchPath(), ignored);
    fs::remove(installer.PatchRecordPath(), ignored);
  }
  installer.partial_bytes = delta ? delta->resume_from : start;
  try {
    installer.WriteReleaseRecord(installer.url, release.size, release.checksum);
  } catch (const std::exception& e) {
    // The download goes on, but a part it leaves cannot be gone on from.
    UPDATER_LOG(kCategoryUpdateManager, kLogWarning,
                "Cannot record the release beside " << installer.file.string() << ": " << e.what());
  }
  product->downloader->Start(
      DownloadRequest{installer.url, installer.file.string(), release.checksum, release.size, start, publisher_keys_,
                      ClaimOf(key, release), release.delegations, UsableMirrors(release.mirrors), delta});
  installer.status = ProductStatus::DownloadInProgress;
  return true;
}

bool UpdateEngine::StopDownload(const ProductKey& key) {
  ProductInfo* product = FindProductInfo(key);
  if (product == nullptr) {
    UPDATER_LOG(kCategoryUpdateManager, kLogError, "Could not find product info for " << key.id << " while stopping download");
    return false;
  }
  UPDATER_LOG(kCategoryUpdateManager, kLogInfo, "Stop download for " << product->description.name << " (" << key.id << ")");
  product->downloader->Stop();
  return true;
}

bool UpdateEngine::CancelDownload(const ProductKey& key) {
  if (!StopDownload(key)) return false;
  ProductInfo* product = FindProductInfo(key);
  if (product == nullptr) {
    UPDATER_LOG(kCategoryUpdateManager, kLogError, "Could not cancel download for " << key.id << ": product info not found");
    return false;
  }
  try {
    if (!product->installer.file.empty()) {
      fs::remove(product->installer.file);
      fs::remove(product->installer.ConfirmPath());
      fs::remove(product->installer.ReleaseRecordPath());
      fs::remove(product->installer.PatchPath());
      fs::remove(product->installer.PatchRecordPath());
      fs::remove(product->installer.file.string() + kRebuiltSuffix);
    }
  } catch (const fs::filesystem_error&) {
    return false;
  }
  ComputeStatus(*product);
  return true;
}

}  // namespace Vintrel::Engine
