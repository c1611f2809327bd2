#include "platform/FileMode.h"

#include <sys/stat.h>

namespace Vintrel::UpdateManager::Platform {

bool MakeExecutable(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return false;
  return chmod(path.c_str(), (info.st_mode & 07777) | S_IXUSR) == 0;
}

bool SetPermissions(const std::string& path, unsigned permissions) {
  return chmod(path.c_str(), static_cast<mode_t>(permissions & 0777)) == 0;
}

}  // namespace Vintrel::UpdateManager::Platform
