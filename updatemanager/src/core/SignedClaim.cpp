#include "core/SignedClaim.h"

#include "platform/OsVersion.h"

namespace Vintrel::Engine {

ReleaseClaim ClaimOf(const ProductKey& key, const ProductDescription& release) {
  return ReleaseClaim{key.id,          release.latest_version, release.size,          release.sha256,
                      release.signature, release.silent_arguments, Platform::kPlatformName, release.rollout,
                      release.expires};
}

}  // namespace Vintrel::Engine
