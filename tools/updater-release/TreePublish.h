// Publishing a static tree into a bucket of object storage: the files
// first, each sent only when the store lacks it, then the replies that name
// them, each with the cache headers its kind needs.
#pragma once

#include <boost/filesystem/path.hpp>
#include <cstddef>
#include <ostream>

#include "ObjectStore.h"

namespace Vintrel::Release {

// Cache headers: an installer never changes under its name; a reply is
// replaced by the next release and must not outlive it in caches for long.
constexpr char kFileCacheControl[] = "public, max-age=31536000, immutable";
constexpr char kReplyCacheControl[] = "public, max-age=60";

struct PublishCounts {
  std::size_t files = 0;
  std::size_t replies = 0;
  std::size_t unchanged = 0;
  std::size_t deleted = 0;
  // Files of the store's that a reply in it still names, kept.
  std::size_t kept = 0;
};

// Sends `tree` into `store`, one line per file on `progress`. With
// `dry_run`, only says what it would do. With `delete_unnamed`, then
// deletes the files under files/ that the tree does not hold, except those
// a reply in the store still names. Throws ReleaseError at the first
// failure, before any reply is sent if a file failed.
PublishCounts PublishTree(const boost::filesystem::path& tree, ObjectStore& store, bool dry_run, bool delete_unnamed,
                          std::ostream& progress);

}  // namespace Vintrel::Release
