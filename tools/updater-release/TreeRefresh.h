// A static tree kept fresh: its replies signed again with a new expiry date,
// from their own values and the platform of their path, without reading the
// installers, so that a vendor's scheduled job can run it every week.
#pragma once

#include <boost/filesystem/path.hpp>
#include <cstddef>
#include <optional>
#include <string>

#include "SigningKey.h"
#include "download/Delegation.h"

namespace Vintrel::Release {

// Signs every release of every reply under `tree`/api/resources again with
// `key` and the date `expires`, and, with a `delegation`, makes it the
// replies' one delegation (for a new release key); with a `rollout`, gives
// every release that share (raised, or "0" to stop it); the number of
// replies.
// Throws ReleaseError
// when there is none, or a reply cannot be read, holds a release without an
// expiry date (signed in the older form: sign it again with its installer),
// or cannot be written; replies are replaced one by one, each whole.
std::size_t RefreshTree(const boost::filesystem::path& tree, const SigningKey& key, const std::string& expires,
                        const std::optional<Engine::Delegation>& delegation = std::nullopt,
                        const std::optional<std::string>& rollout = std::nullopt);

}  // namespace Vintrel::Release
