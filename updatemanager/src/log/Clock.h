// The wall clock in 100-nanosecond ticks, the unit the log engine and the
// stopwatch keep their times in.
#pragma once

#include <chrono>
#include <cstdint>

namespace Vintrel::Engine {

using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;

constexpr std::int64_t kTicksPerMillisecond = 10000;
constexpr std::int64_t kTicksPerMicrosecond = 10;

inline std::int64_t SystemTicks() {
  return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace Vintrel::Engine
