// The running operating system's version and the platform word of the
// resources protocol. Part of the platform layer.
#pragma once

#include <cstdint>

namespace Vintrel::UpdateManager::Platform {

#ifdef _WIN32
constexpr char kPlatformName[] = "windows";
#else
constexpr char kPlatformName[] = "linux";
#endif

struct OsVersion {
  std::uint16_t major = 0;
  std::uint16_t minor = 0;
  std::uint16_t service_pack = 0;
};

// Windows: the version Windows reports to the program. POSIX: the kernel
// release, its major, minor and patch numbers standing for major, minor and
// service pack.
OsVersion CurrentOsVersion();

}  // namespace Vintrel::UpdateManager::Platform
