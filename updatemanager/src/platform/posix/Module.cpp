#include "platform/Module.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>

namespace Vintrel::Engine::Platform {
namespace {

std::string MainExecutable() {
  char buffer[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) return {};
  return std::string(buffer, static_cast<size_t>(length));
}

}  // namespace

std::string ModuleFileName(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0) {
    std::fprintf(stderr, "GetModuleHandle returned %d\n", 0);
    return MainExecutable();
  }
  // For code in the main executable the loader reports the name it was
  // started under, which may be relative; the kernel knows the real path.
  if (info.dli_fname == nullptr || info.dli_fname[0] != '/') return MainExecutable();
  return info.dli_fname;
}

}  // namespace Vintrel::Engine::Platform
