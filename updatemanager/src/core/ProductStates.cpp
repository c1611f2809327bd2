// The state machine: each product's status, computed from its files and
// moved on by what its download and install report.
#include "core/UpdateEngine.h"

#include <boost/filesystem/operations.hpp>

#include "foundation/FileDigest.h"
#include "install/InstallThread.h"
#include "log/Log.h"

namespace Vintrel::Engine {

namespace fs = boost::filesystem;

namespace {

// An installer that is being fetched or installed keeps its file even when
// the description names another one.
bool KeepsItsFile(ProductStatus status) {
  return status == ProductStatus::DownloadInProgress || status == ProductStatus::DownloadPaused ||
         status == ProductStatus::InstallerStart || status == ProductStatus::InstallInProgress;
}

}  // namespace

// Lets the installer work out its status, then hides an offer the rollout holds back. A download
// in progress is not among the hidden statuses, so it carries on.
void UpdateEngine::ComputeStatus(ProductInfo& product) {
  Installer& installer = product.installer;
  installer.ComputeStatus(product.description.version, product.description.latest_version);
  // A release not yet rolled out to this installation is not offered, even
  // when an earlier run fetched it before the rollout was narrowed.
  const ProductStatus status = installer.status;
  if (product.rollout_pending && (status == ProductStatus::UpdateNeeded || status == ProductStatus::DownloadPaused ||
                                  status == ProductStatus::InstallerAvailable)) {
    installer.status = ProductStatus::UpToDate;
  }
}

// Brings the installers in the range into line with their descriptions. The first pass over a
// product fills in its installer and announces it; later passes change the address and file only
// if they differ and the installer is not in use. The list event fires once at the end, when the
// whole range is up to date.
void UpdateEngine::UpdateProductStates(ProductMap::iterator first, ProductMap::iterator last) {
  for (auto it = first; it != last; ++it) {
    ProductInfo& product = it->second;
    Installer& installer = product.installer;
    DecideRollout(it->first, product);
    // Empty when the permalink names no usable file; LaunchDownload refuses such a product later.
    const fs::path path = DownloadPathFor(it->first, product.description.permalink);
    if (!installer.prepared) {
      installer.url = product.description.permalink;
      installer.file = path;
      installer.uninstaller_path = product.description.uninstaller;
      installer.status = ProductStatus::Unknown;
      installer.partial_bytes = 0;
      ComputeStatus(product);
      installer.prepared = true;
      // Comes after ComputeStatus, which would overwrite it, and replaces UpdateNeeded alone: a
      // product that is up to date keeps that status on an unsupported system.
      if (installer.status == ProductStatus::UpdateNeeded && !product.description.IsPlatformCompatible()) {
        installer.status = ProductStatus::UnsupportedOS;
      }
      Fire(ProductChangedEvent{it->first});
    } else {
      const bool changed = installer.url != product.description.permalink || installer.file != path;
      if (changed && !KeepsItsFile(installer.status)) {
        installer.url = product.description.permalink;
        installer.file = path;
      }
      ComputeStatus(product);
      if (installer.status == ProductStatus::UpdateNeeded && !product.description.IsPlatformCompatible()) {
        installer.status = ProductStatus::UnsupportedOS;
      }
    }
  }
  DumpProducts();
  Fire(ProductListChangedEvent{});
}

// Takes each product through one step per call: reads its status once, acts on it, and announces a
// change if the status differs afterwards.
void UpdateEngine::PollStatuses() {
  for (auto& [key, product] : product_map_) {
    product.description.uninstaller_exists = PathExists(product.description.uninstaller);
    Installer& installer = product.installer;
    const ProductStatus old = installer.status;
    switch (old) {
      case ProductStatus::DownloadInProgress:
        switch (product.downloader->GetState()) {
          case DownloadState::Idle:
            break;
          case DownloadState::Downloading:
            Fire(DownloadProgressEvent{key, product.downloader->GetProgress(), false});
            break;
          case DownloadState::Interrupted:
            // The failed delta is collected on all three endings, not just on Failed, so that the
            // next ChooseDelta passes it over.
            NoteFailedDelta(product);
            installer.status = ProductStatus::DownloadPaused;
            break;
          case DownloadState::Verified:
            NoteFailedDelta(product);
            CompleteDownload(key, product);
            break;
          case DownloadState::Failed:
            NoteFailedDelta(product);
            // Polling does not recompute this status, so the error stays visible until something
            // else calls ComputeStatus, such as LaunchDownload.
            installer.status = ProductStatus::DownloadError;
            // A file refused and removed leaves no release to resume.
            if (!PathExists(installer.file)) {
              boost::system::error_code ignored;
              fs::remove(installer.ReleaseRecordPath(), ignored);
            }
            break;
          default:
            if (static_cast<int>(product.downloader->GetState()) == 3) {
              installer.status = ProductStatus::DownloadPaused;
              break;
            }
            continue;
        }
        break;
      case ProductStatus::DownloadPaused:
      case ProductStatus::InstallerAvailable:
        // These two statuses rest on files that can change or vanish between polls, so they are
        // computed afresh.
        ComputeStatus(product);
        break;
      case ProductStatus::InstallerStart:
        // Set before the push: the install thread may report a status of its own as soon as it has
        // the request, and a later write here would overwrite it. It also keeps the next poll from
        // pushing the installer twice. The pointer stays good because records in the map do not
        // move.
        installer.status = ProductStatus::InstallInProgress;
        InstallThread::GetInstance()->PushRequest(&installer);
        break;
      case ProductStatus::InstallComplete:
        // This status is set outside the loop, so old and now are usually equal and the comparison
        // below would miss it. The event repeats on each poll for as long as the status lasts.
        Fire(ProductChangedEvent{key});
        break;
      case ProductStatus::Unknown:
      case ProductStatus::UpToDate:
      case ProductStatus::UpdateNeeded:
      case ProductStatus::DownloadError:
      case ProductStatus::InstallInProgress:
      case ProductStatus::Error:
        break;
      default:
        // Goes straight to the next product, past the comparison below.
        continue;
    }
    // Read once, as the install thread can change the status while the log line is being put
    // together.
    const ProductStatus now = installer.status;
    if (now != old) {
      UPDATER_LOG(kCategoryUpdateManager, kLogInfo,
                  "State for product " << key.id << " (" << key.type << ") switch from " << StatusText(old) << " to "
                                       << StatusText(now));
      Fire(ProductChangedEvent{key});
    }
  }
}

// Ends a verified download: the confirm file comes first, and only when it is written does the
// installer become available.
void UpdateEngine::CompleteDownload(const ProductKey& key, ProductInfo& product) {
  Installer& installer = product.installer;
  try {
    installer.WriteConfirmFile(product.downloader->GetComputedChecksum(), product.downloader->GetComputedSha256(),
                               product.downloader->GetFileExtension());
  } catch (const std::exception& e) {
    // Without its confirm file the installer would count as unverified
    // later on; report the download as failed instead.
    UPDATER_LOG(kCategoryUpdateManager, kLogError,
                "Could not write the confirm file " << installer.ConfirmPath().string() << ": " << e.what());
    installer.status = ProductStatus::DownloadError;
    return;
  }
  installer.status = ProductStatus::InstallerAvailable;
  // The poll reports progress only while the download runs, so the closing event is sent from
  // here.
  Fire(DownloadProgressEvent{key, 100.0, true});
  // UpdateProductStates leaves the address alone during a download. If it differs from the
  // permalink now, the description moved on in the meantime, and the product is scanned again.
  if (product.description.permalink != installer.url) RescanProduct(key);
}

}  // namespace Vintrel::Engine
