// Patches in a static tree: made from an earlier release's installer to the
// tree's current one, published beside the installers and listed in the
// product's replies (whose signature they do not touch: a patch is checked
// by what it rebuilds), and checked before updaters fetch them.
#pragma once

#include <boost/filesystem/path.hpp>
#include <optional>
#include <string>
#include <vector>

namespace Vintrel::Release {

// The largest patch published, as a share of the installer it rebuilds:
// beyond it, the bytes saved are not worth a second route.
constexpr double kMaxPatchShare = 0.9;

struct MadeDelta {
  boost::filesystem::path from;
  boost::filesystem::path patch;
  std::int64_t size = 0;
  std::int64_t installer_size = 0;
};

// Makes the patch from each of `from` to the installer the tree offers for
// `sku` (the tree's one product when not given), writes it to files/ as
// "<old installer's name>-to-<installer's name>.zst" and lists it in every
// reply of the product, replacing an entry for the same base. Throws
// ReleaseError when the product or its installer is not there, a patch is
// not smaller than kMaxPatchShare of the installer, a patch of that name
// holds other content, or a file cannot be read or written; no reply is
// written then.
std::vector<MadeDelta> AddDeltas(const boost::filesystem::path& tree, const std::vector<boost::filesystem::path>& from,
                                 const std::optional<std::string>& sku, int level);

// The faults of the deltas listed in the replies of `tree`: a "deltas"
// member the updater would ignore, a patch file missing or with another
// size or SHA-256 than listed, a patch from one of `bases` that does not
// rebuild the release's installer from it, and a base no delta is made
// from.
std::vector<std::string> DeltaFaults(const boost::filesystem::path& tree,
                                     const std::vector<boost::filesystem::path>& bases);

}  // namespace Vintrel::Release
