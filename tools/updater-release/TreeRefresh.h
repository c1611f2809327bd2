// A static tree kept fresh: its replies signed again with a new expiry date,
// from their own values and the platform of their path, without reading the
// installers, so that a vendor's scheduled job can run it every week.
#pragma once

#include <boost/filesystem/path.hpp>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "SigningKey.h"
#include "download/Delegation.h"

namespace Vintrel::Release {

// What a refresh does to the releases' mirrors: with `clear`, drops them
// all; then adds each of `add` that is not there yet, in order.
struct MirrorChange {
  bool clear = false;
  std::vector<std::string> add;
};

// Signs every release of every reply under `tree`/api/resources again with
// `key` and the date `expires`, and, with a `delegation`, makes it the
// replies' one delegation (for a new release key); with a `rollout`, gives
// every release that share (raised, or "0" to stop it); changes the mirrors
// as `mirrors` says; keeps every other member. The number of replies.
// Throws ReleaseError when there is none, or a reply cannot be read, holds
// a release without an expiry date (signed in the older form: sign it
// again with its installer), or cannot be written; every reply is made
// before any is written, and each is replaced whole. `approve`, when given,
// runs once every reply is made and before any is written: it may throw to
// leave the tree as it was.
std::size_t RefreshTree(const boost::filesystem::path& tree, const SigningKey& key, const std::string& expires,
                        const std::optional<Engine::Delegation>& delegation = std::nullopt,
                        const std::optional<std::string>& rollout = std::nullopt,
                        const MirrorChange& mirrors = {}, const std::function<void()>& approve = {});

}  // namespace Vintrel::Release
