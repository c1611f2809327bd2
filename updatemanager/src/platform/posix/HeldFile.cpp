#include "platform/HeldFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vintrel::UpdateManager::Platform {

HeldFile::HeldFile(const std::string& path) : descriptor_(open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC)) {
  if (descriptor_ >= 0) held_path_ = "/proc/self/fd/" + std::to_string(descriptor_);
}

HeldFile::~HeldFile() {
  if (descriptor_ >= 0) close(descriptor_);
}

bool HeldFile::IsOpen() const { return descriptor_ >= 0; }

bool HeldFile::IsNamedBy(const std::string& path) const {
  struct stat held {};
  struct stat named {};
  return descriptor_ >= 0 && fstat(descriptor_, &held) == 0 && stat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace Vintrel::UpdateManager::Platform
