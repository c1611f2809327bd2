/*
 * Fills a string from a linear congruential generator with a fixed start, so the same size gives
 * the same bytes on each call.
 */
#include "support/SampleBytes.h"

#include <cstdint>

namespace Vintrel::Engine::Testing {

std::string SampleBytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 7;
  for (auto& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 16);
  }
  return bytes;
}

}  // namespace Vintrel::Engine::Testing
