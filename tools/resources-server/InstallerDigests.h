// The size and MD5 of each installer, kept between requests and computed
// again when the file changes. Shared by the request threads.
#pragma once

#include <boost/filesystem/path.hpp>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace Vintrel::ResourcesServer {

struct Digest {
  std::uint64_t size = 0;
  std::string md5;
};

class InstallerDigests {
 public:
  // Throws boost::filesystem::filesystem_error when the file cannot be read.
  Digest Of(const boost::filesystem::path& file);

 private:
  // What identifies one version of a file on disk.
  struct Stamp {
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::uint64_t inode = 0;
    bool operator==(const Stamp& other) const {
      return size == other.size && modified_ns == other.modified_ns && inode == other.inode;
    }
  };
  struct Entry {
    Stamp stamp;
    std::string md5;
  };
  static Stamp StampOf(const boost::filesystem::path& file);

  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

}  // namespace Vintrel::ResourcesServer
