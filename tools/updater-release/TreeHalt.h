// A halt of a product's rollout in a static tree: its replies say
// "rollout_halted": true, and updaters take the release as not offered. No
// key is needed: the flag is not signed, since it can only withhold a
// release, as any server can.
#pragma once

#include <boost/filesystem/path.hpp>
#include <cstddef>
#include <string>

namespace Vintrel::Release {

// Sets (`halted`) or clears the flag on every release of `sku` in the
// replies under `tree`, keeping everything else of each reply; the number
// of replies changed. Throws ReleaseError when the tree holds no release of
// `sku`, or a reply cannot be read or written.
std::size_t SetRolloutHalted(const boost::filesystem::path& tree, const std::string& sku, bool halted);

}  // namespace Vintrel::Release
