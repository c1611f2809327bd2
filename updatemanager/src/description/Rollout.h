// Staged rollouts: a release offered to a share of the installations first.
// Each installation draws a bucket per release from its install id, so one
// machine gets the same answer for a release every time, and a new release
// draws the buckets again.
#pragma once

#include <optional>
#include <string>

namespace Vintrel::Engine {

// Buckets 0 to 9999: a share is counted in hundredths of a percent.
constexpr int kRolloutBuckets = 10000;

// The share a "rollout" value offers the release to, in hundredths of a
// percent (0 to 10000); nothing unless the text is a number from 0 to 100
// with at most two decimals ("0", "12.5", "100.00").
std::optional<int> RolloutShare(const std::string& text);

// The installation's bucket for a release: the first eight bytes of the
// SHA-256 of the install id, the SKU and the version (one per line), as a
// big-endian number, modulo kRolloutBuckets.
int RolloutBucket(const std::string& install_id, const std::string& sku, const std::string& version);

// Whether a release with this share is offered to the bucket.
inline bool RolloutOffers(int share, int bucket) { return bucket < share; }

// "Latest version of SKU: V is rolling out to P% of installations; not yet
// to this one", with `percent` as the release gives it.
std::string RolloutPendingText(const std::string& sku, const std::string& version, const std::string& percent);
// "Latest version of SKU: V is halted; not offered".
std::string RolloutHaltedText(const std::string& sku, const std::string& version);

}  // namespace Vintrel::Engine
