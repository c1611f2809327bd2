// The running operating system's version, the platform word of the
// resources protocol and the processor built for. Part of the platform layer.
#pragma once

#include <cstdint>

namespace Vintrel::Engine::Platform {

#ifdef _WIN32
constexpr char kPlatformName[] = "windows";
#else
constexpr char kPlatformName[] = "linux";
#endif

// The processor the program was built for, as the User-Agent names it.
#if defined(__x86_64__) || defined(_M_X64)
constexpr char kArchitectureName[] = "x86_64";
#elif defined(__i386__) || defined(_M_IX86)
constexpr char kArchitectureName[] = "x86";
#elif defined(__aarch64__) || defined(_M_ARM64)
constexpr char kArchitectureName[] = "aarch64";
#else
constexpr char kArchitectureName[] = "unknown";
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

}  // namespace Vintrel::Engine::Platform
