/*
 * Works out one wait before a busy server is asked again: the cap comes first, so 600 s can still
 * grow to 660 s.
 */
#include "download/BusyWait.h"

#include <algorithm>

namespace Vintrel::Engine {

std::chrono::milliseconds BusyWait(const std::optional<std::chrono::seconds>& asked, double random) {
  const std::chrono::duration<double> wait = std::min(asked.value_or(kDefaultBusyWait), kLongestBusyWait);
  return std::chrono::duration_cast<std::chrono::milliseconds>(wait *
                                                               (1.0 + kBusyJitter * std::clamp(random, 0.0, 1.0)));
}

}  // namespace Vintrel::Engine
