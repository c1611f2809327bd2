/*
 * Checks progress window by window: bytes gained since the window opened are held against the
 * limit, and only a window that passes moves the baseline.
 */
#include "download/LowSpeedWatch.h"

namespace Vintrel::Engine {

LowSpeedWatch::LowSpeedWatch(Limit limit, Clock::time_point start, std::int64_t bytes)
    : limit_(limit), window_start_(start), window_bytes_(bytes) {}

bool LowSpeedWatch::TooSlow(Clock::time_point now, std::int64_t bytes) {
  const Clock::duration elapsed = now - window_start_;
  if (elapsed < limit_.window) return false;
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  // Cross-multiplied to avoid rounding: 1024 bytes/s over 60000 ms needs 61440 bytes, and exactly
  // that passes.
  if ((bytes - window_bytes_) * 1000 < limit_.bytes_per_second * milliseconds) return true;
  window_start_ = now;
  window_bytes_ = bytes;
  return false;
}

}  // namespace Vintrel::Engine
