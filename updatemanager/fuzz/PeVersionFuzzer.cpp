// The PE version reader over arbitrary bytes.
#include <cstring>

#include "platform/FileVersion.h"

using namespace Vintrel::Engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Platform::ParsePeFileVersion([&](std::uint64_t offset, std::size_t count, char* out) {
    if (offset > size || count > size - offset) return false;
    std::memcpy(out, data + offset, count);
    return true;
  });
  return 0;
}
