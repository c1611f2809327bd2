#include "platform/OsVersion.h"

#include <windows.h>

namespace Vintrel::Engine::Platform {
namespace {

bool IsAtLeast(WORD major, WORD minor, WORD service_pack) {
  OSVERSIONINFOEXW wanted{};
  wanted.dwOSVersionInfoSize = sizeof wanted;
  wanted.dwMajorVersion = major;
  wanted.dwMinorVersion = minor;
  wanted.wServicePackMajor = service_pack;
  ULONGLONG conditions = 0;
  conditions = VerSetConditionMask(conditions, VER_MAJORVERSION, VER_GREATER_EQUAL);
  conditions = VerSetConditionMask(conditions, VER_MINORVERSION, VER_GREATER_EQUAL);
  conditions = VerSetConditionMask(conditions, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
  return VerifyVersionInfoW(&wanted, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, conditions) != 0;
}

// The largest value in [0, 255] for which `at_least` holds, the parts
// before it fixed: the comparison is monotonic in each part.
template <typename Check>
WORD Largest(Check at_least) {
  WORD low = 0;
  WORD high = 255;
  while (low < high) {
    const WORD middle = static_cast<WORD>((low + high + 1) / 2);
    if (at_least(middle)) {
      low = middle;
    } else {
      high = static_cast<WORD>(middle - 1);
    }
  }
  return low;
}

}  // namespace

// Read back through VerifyVersionInfoW, so that the version is the one that
// call compares against: the one Windows reports to this program.
OsVersion CurrentOsVersion() {
  const WORD major = Largest([](WORD value) { return IsAtLeast(value, 0, 0); });
  const WORD minor = Largest([major](WORD value) { return IsAtLeast(major, value, 0); });
  const WORD service_pack = Largest([major, minor](WORD value) { return IsAtLeast(major, minor, value); });
  return {major, minor, service_pack};
}

}  // namespace Vintrel::Engine::Platform
