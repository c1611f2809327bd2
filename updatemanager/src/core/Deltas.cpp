// Which delta a download takes.
#include <boost/filesystem/operations.hpp>

#include "core/UpdateEngine.h"
#include "download/HttpHeaderText.h"
#include "download/ResumePoint.h"
#include "install/DeltaBase.h"
#include "log/Log.h"

namespace Vintrel::Engine {

namespace fs = boost::filesystem;

// Keeps the hash of the delta the downloader gave up on, if it names one. failed_deltas is a set,
// so noting the same failure from both PollStatuses and ChooseDelta does no harm.
void UpdateEngine::NoteFailedDelta(ProductInfo& product) {
  if (const auto& failed = product.downloader->GetFailedDelta()) product.failed_deltas.insert(*failed);
}

std::optional<DeltaRoute> UpdateEngine::ChooseDelta(ProductInfo& product) {
  const ProductDescription& release = product.description;
  const Installer& installer = product.installer;
  // Must precede the loop below, which skips whatever is in failed_deltas; otherwise a delta that
  // has just failed could be picked again.
  NoteFailedDelta(product);
  // A permalink that names no extension leaves the file's kind to the
  // server's answer (a redirect, a disposition), which a rebuilt file lacks.
  if (release.deltas.empty() || release.size <= 0 || !keep_delta_base_ || installer.file.extension().empty()) {
    return std::nullopt;
  }
  const fs::path folder = installer.file.parent_path();
  const std::string& sku = product.description.key.id;
  const auto recorded = RecordedBaseSha256(folder);
  if (!recorded) {
    UPDATER_LOG(kCategoryUpdateManager, kLogWarning,
                "No delta of " << sku << " is used (no base is kept); the whole file is downloaded");
    return std::nullopt;
  }
  const ReleaseDelta* chosen = nullptr;
  // Takes the first match in the release's own order, not the smallest. The delta must start from
  // the recorded base and be strictly smaller than the whole file: for a release of 1000 bytes,
  // one of 999 qualifies and one of 1000 does not.
  for (const ReleaseDelta& delta : release.deltas) {
    if (delta.from_sha256 == *recorded && delta.size < release.size && !product.failed_deltas.count(delta.sha256)) {
      chosen = &delta;
      break;
    }
  }
  if (chosen == nullptr) {
    UPDATER_LOG(kCategoryUpdateManager, kLogInfo,
                "No delta of " << sku << " applies to the kept base; the whole file is downloaded");
    return std::nullopt;
  }
  const fs::path base = DeltaBasePath(folder);
  // Compared before the record is rewritten below, because it tells whether the patch bytes on
  // disk belong to the chosen delta.
  const bool same_patch = installer.RecordsPatch(chosen->permalink, chosen->size, chosen->sha256);
  const std::int64_t resume_from = ResumePoint(installer.PatchPath(), chosen->size, same_patch);
  // Starting from zero, the old patch goes before the new record is written, so that the record
  // does not describe another delta's bytes.
  if (resume_from == 0) {
    boost::system::error_code ignored;
    fs::remove(installer.PatchPath(), ignored);
    // A record that cannot be written costs only a warning; the delta route is still returned.
    try {
      installer.WritePatchRecord(chosen->permalink, chosen->size, chosen->sha256);
    } catch (const std::exception& e) {
      UPDATER_LOG(kCategoryUpdateManager, kLogWarning,
                  "Cannot record the delta beside " << installer.file.string() << ": " << e.what());
    }
  }
  // The record only names the base: the download reads its bytes before
  // anything is fetched for it.
  return DeltaRoute{chosen->permalink,
                    chosen->size,
                    chosen->sha256,
                    installer.PatchPath().string(),
                    installer.PatchRecordPath().string(),
                    resume_from,
                    base.string(),
                    chosen->from_sha256,
                    DeltaBaseRecordPath(folder).string()};
}

}  // namespace Vintrel::Engine
