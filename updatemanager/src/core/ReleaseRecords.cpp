// What an earlier attempt left of a release: where its download goes on.
#include "core/UpdateEngine.h"

#include "download/ResumePoint.h"
#include "foundation/FileDigest.h"

namespace Vintrel::Engine {

std::int64_t UpdateEngine::DownloadStart(const ProductKey& key) const {
  const auto found = product_map_.find(key);
  if (found == product_map_.end()) return 0;
  const Installer& installer = found->second.installer;
  const ProductDescription& release = found->second.description;
  // A file that failed its checks in this process holds nothing worth
  // going on from; any other failure (a refusal, a broken reply) leaves bytes
  // of the release. Without a checksum the record cannot tell one release
  // from another.
  const DownloadFailure failure = found->second.downloader->GetFailure();
  const bool refused_file = installer.status == ProductStatus::DownloadError &&
                            (failure == DownloadFailure::Unverified || failure == DownloadFailure::Unsigned ||
                             failure == DownloadFailure::Expired);
  const bool same_release = !refused_file && !release.checksum.empty() &&
                            installer.RecordsRelease(installer.url, release.size, release.checksum);
  return ResumePoint(installer.file, release.size, same_release);
}

bool UpdateEngine::HoldsFetchedRelease(const ProductKey& key) const {
  const auto found = product_map_.find(key);
  if (found == product_map_.end()) return false;
  const Installer& installer = found->second.installer;
  const ProductDescription& release = found->second.description;
  return installer.status == ProductStatus::InstallerAvailable && !release.checksum.empty() && release.size > 0 &&
         installer.RecordsRelease(installer.url, release.size, release.checksum) &&
         static_cast<std::int64_t>(FileSize(installer.file)) == release.size;
}

}  // namespace Vintrel::Engine
