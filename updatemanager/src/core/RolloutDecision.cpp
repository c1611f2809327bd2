// Whether a release in a staged rollout reaches this installation yet.
#include "core/UpdateEngine.h"

#include "description/Rollout.h"
#include "install/InstallId.h"
#include "install/VersionNumber.h"
#include "log/Log.h"

namespace Vintrel::Engine {

void UpdateEngine::DecideRollout(const ProductKey& key, ProductInfo& product) {
  const ProductDescription& release = product.description;
  const bool was_pending = product.rollout_pending;
  product.rollout_pending = false;
  if (ParseVersion(release.latest_version) <= ParseVersion(release.version)) return;
  if (release.rollout_halted) {
    product.rollout_pending = true;
    if (!was_pending) {
      UPDATER_LOG(kCategoryUpdateManager, kLogNotice, RolloutHaltedText(key.id, release.latest_version));
    }
    return;
  }
  if (!release.rollout) return;
  // Checked when the reply was read.
  const int share = RolloutShare(*release.rollout).value_or(0);
  if (share >= kRolloutBuckets) return;
  // The id is only made when a rollout asks for it; "0" asks for none.
  int bucket = kRolloutBuckets - 1;
  if (share > 0) {
    std::string error;
    if (const auto id = InstallId(error)) {
      bucket = RolloutBucket(*id, key.id, release.latest_version);
    } else {
      UPDATER_LOG(kCategoryUpdateManager, kLogWarning,
                  "No install id (" << error
                                    << "): a release in a staged rollout reaches this installation once it "
                                       "reaches every installation");
    }
  }
  product.rollout_pending = !RolloutOffers(share, bucket);
  if (product.rollout_pending && !was_pending) {
    UPDATER_LOG(kCategoryUpdateManager, kLogNotice,
                RolloutPendingText(key.id, release.latest_version, *release.rollout));
  }
}

}  // namespace Vintrel::Engine
