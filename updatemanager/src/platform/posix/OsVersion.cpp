/*
 * Reads the kernel release from uname as three numbers, with zeros for a failed call or parts that
 * are not there.
 */
#include "platform/OsVersion.h"

#include <sys/utsname.h>

#include <cctype>

namespace Vintrel::Engine::Platform {

OsVersion CurrentOsVersion() {
  utsname names{};
  if (uname(&names) != 0) return {};
  // "6.1.0-28-amd64": up to three numbers separated by dots.
  std::uint32_t parts[3] = {0, 0, 0};
  const char* text = names.release;
  // "6.1.0-28-amd64" gives 6, 1 and 0. A release such as "6.1-custom" stops at the dash after the
  // second number and leaves the third at 0.
  for (int i = 0; i < 3 && std::isdigit(static_cast<unsigned char>(*text)); ++i) {
    while (std::isdigit(static_cast<unsigned char>(*text))) parts[i] = parts[i] * 10 + static_cast<std::uint32_t>(*text++ - '0');
    if (*text != '.') break;
    ++text;
  }
  return {static_cast<std::uint16_t>(parts[0]), static_cast<std::uint16_t>(parts[1]),
          static_cast<std::uint16_t>(parts[2])};
}

}  // namespace Vintrel::Engine::Platform
