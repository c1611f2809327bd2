// Patches between two releases' files: a zstd frame compressed with the
// older file (the base) as its reference prefix, which rebuilds the newer
// file exactly. Both sides map the files rather than read them, so memory
// does not grow with a release's size.
#pragma once

#include <boost/filesystem/path.hpp>
#include <cstdint>
#include <optional>
#include <string>

namespace Vintrel::Engine {

// The largest window a patch may ask of the applier: the base's and the new
// file's sizes together, rounded up to a power of two, and never beyond
// 2 GiB (a decoder's window is its reference span, whatever the frame
// claims).
std::uint64_t MaxPatchWindow(std::int64_t base_size, std::int64_t size);

// Rebuilds `output`, a new file (none may be there), from `base` and the
// patch in `patch`, which must rebuild exactly `size` bytes in one frame
// whose window stays within MaxPatchWindow. Nothing when it did; else why
// not ("the patch asks for a window of ..."), and `output` may hold a part.
std::optional<std::string> ApplyPatch(const boost::filesystem::path& base, const boost::filesystem::path& patch,
                                      const boost::filesystem::path& output, std::int64_t size);

// Writes to `patch` (replacing it) the patch that rebuilds `target` from
// `base`, at zstd level `level` with long-distance matching; nothing when
// it did, else why not.
std::optional<std::string> MakePatch(const boost::filesystem::path& base, const boost::filesystem::path& target,
                                     const boost::filesystem::path& patch, int level);

}  // namespace Vintrel::Engine
