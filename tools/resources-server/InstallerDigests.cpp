/*
 * Gives an installer's size and MD5, hashing the file only when its stamp differs from the one
 * kept for its path. Of takes a stamp, looks the path up under the mutex and, on a miss, hashes
 * without holding it. A second stamp must equal the first before the result is kept and returned,
 * so a digest belongs to one version of the file.
 */
#include "InstallerDigests.h"

#include <sys/stat.h>

#include <boost/filesystem/operations.hpp>
#include <cerrno>

#include "foundation/FileDigest.h"

namespace Vintrel::ResourcesServer {

InstallerDigests::Stamp InstallerDigests::StampOf(const boost::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) {
    throw boost::filesystem::filesystem_error("cannot read", file,
                                              boost::system::error_code(errno, boost::system::generic_category()));
  }
  return Stamp{static_cast<std::uint64_t>(info.st_size),
               static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
               static_cast<std::uint64_t>(info.st_ino)};
}

Digest InstallerDigests::Of(const boost::filesystem::path& file) {
  // A file replaced while it is read is read again, a few times at most.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const Stamp before = StampOf(file);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const auto found = entries_.find(file.string());
      // Equal stamps mean equal sizes, so the fresh stamp's size goes with the kept MD5.
      if (found != entries_.end() && found->second.stamp == before) return Digest{before.size, found->second.md5};
    }
    // Hashing a large installer takes a while: not under the lock.
    const std::string md5 = Engine::FileMd5(file);
    // FileMd5 has no error code here: an empty text is taken as a failed read.
    if (md5.empty()) {
      throw boost::filesystem::filesystem_error("cannot read", file,
                                                boost::system::error_code(EIO, boost::system::generic_category()));
    }
    if (StampOf(file) == before) {
      std::lock_guard<std::mutex> lock(mutex_);
      // Two threads that miss together both hash; the later one overwrites the entry.
      entries_[file.string()] = Entry{before, md5};
      return Digest{before.size, md5};
    }
  }
  throw boost::filesystem::filesystem_error("keeps changing while read", file,
                                            boost::system::error_code(EBUSY, boost::system::generic_category()));
}

}  // namespace Vintrel::ResourcesServer
