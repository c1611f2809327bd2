/*
 * Holds a file by descriptor and names it through /proc, so that renaming or replacing the
 * original path does not change what is read.
 */
#include "platform/HeldFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vintrel::Engine::Platform {

HeldFile::HeldFile(const std::string& path) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return;
  handle_ = descriptor;
  // Valid only in this process and while the descriptor stays open.
  held_path_ = "/proc/self/fd/" + std::to_string(descriptor);
}

HeldFile::~HeldFile() {
  if (handle_ != kNoHandle) close(static_cast<int>(handle_));
}

bool HeldFile::IsOpen() const { return handle_ != kNoHandle; }

bool HeldFile::IsNamedBy(const std::string& path) const {
  struct stat held {};
  struct stat named {};
  // Device and inode together identify a file.
  return handle_ != kNoHandle && fstat(static_cast<int>(handle_), &held) == 0 && stat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace Vintrel::Engine::Platform
