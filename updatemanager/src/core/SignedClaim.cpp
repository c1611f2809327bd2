/*
 * Restates a server reply as the claim a publisher's signature has to cover and tests that claim
 * before any file is fetched. A signature fault is reported ahead of a date that has passed.
 */
#include "core/SignedClaim.h"

#include "download/Delegation.h"
#include "platform/OsVersion.h"

namespace Vintrel::Engine {

ReleaseClaim ClaimOf(const ProductKey& key, const ProductDescription& release) {
  return ReleaseClaim{key.id,          release.latest_version, release.size,          release.sha256,
                      release.signature, release.silent_arguments, Platform::kPlatformName, release.rollout,
                      release.expires};
}

std::optional<UpdateFailure> ClaimFault(const ProductKey& key, const ProductDescription& release,
                                        const std::vector<TrustedKey>& keys, ClaimTime now) {
  if (keys.empty()) return std::nullopt;
  const ReleaseClaim claim = ClaimOf(key, release);
  // A fault noted with the delegations themselves decides the result at once, and their keys are
  // then not joined to the trusted ones.
  auto fault = release.delegations.fault;
  if (!fault) {
    fault = AuthenticityFault(WithDelegatedKeys(keys, release.delegations.entries, now), claim, release.sha256,
                              release.size);
  }
  if (fault) return UpdateFailure(FailureKind::Unsigned, *fault);
  if (const auto expired = ExpiryFault(claim, now)) return UpdateFailure(FailureKind::Expired, *expired);
  return std::nullopt;
}

}  // namespace Vintrel::Engine
