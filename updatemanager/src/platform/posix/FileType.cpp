/*
 * Asks stat for the type, so a FIFO is never opened.
 */
#include "platform/FileType.h"

#include <sys/stat.h>

namespace Vintrel::Engine::Platform {

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace Vintrel::Engine::Platform
