/*
 * Searches /proc for processes holding a file, first by their open descriptors, then by their
 * memory mappings. Processes that cannot be inspected are passed over without an error.
 */
#include "platform/FileHolders.h"

#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <fstream>

namespace Vintrel::Engine::Platform {

namespace fs = boost::filesystem;

namespace {

// Each entry in the fd folder is a link to what is open; an unreadable one simply does not match.
bool Opens(const fs::path& process, const fs::path& file) {
  boost::system::error_code error;
  for (fs::directory_iterator fd(process / "fd", error), end; !error && fd != end; fd.increment(error)) {
    boost::system::error_code unreadable;
    if (fs::read_symlink(fd->path(), unreadable) == file) return true;
  }
  return false;
}

bool Maps(const fs::path& process, const std::string& file) {
  std::ifstream maps((process / "maps").string());
  std::string line;
  while (std::getline(maps, line)) {
    // The path ends a maps line after a blank, so "/a/lib" is not found in a line ending in
    // "/b/a/lib".
    if (line.size() > file.size() && line.compare(line.size() - file.size(), file.size(), file) == 0 &&
        line[line.size() - file.size() - 1] == ' ') {
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<FileHolder> FileHolders(const std::string& path) {
  std::vector<FileHolder> holders;
  boost::system::error_code error;
  // The kernel shows resolved paths, so links must be resolved before comparing.
  const fs::path file = fs::canonical(path, error);
  if (error) return holders;
  const std::string self = std::to_string(getpid());
  // Only the processes this user may look into tell what they hold.
  for (fs::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error)) {
    const std::string pid = entry->path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
    // A running program or loaded library is often mapped with no descriptor left open, hence the
    // second test.
    if (!Opens(entry->path(), file) && !Maps(entry->path(), file.string())) continue;
    std::ifstream comm((entry->path() / "comm").string());
    FileHolder holder;
    holder.pid = std::stoll(pid);
    std::getline(comm, holder.name);
    holders.push_back(holder);
  }
  return holders;
}

bool IsFileInUse(int code) { return code == ETXTBSY || code == EBUSY; }

}  // namespace Vintrel::Engine::Platform
