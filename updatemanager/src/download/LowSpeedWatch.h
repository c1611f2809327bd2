// LowSpeedWatch: tells a transfer that has become too slow to wait for. A
// server that trickles a byte now and then keeps every single receive alive;
// judged over a window instead, a transfer that brought less than `rate`
// bytes a second over the last `window` is too slow. Honest slow links stay
// far above the default of 1 KiB/s over 60 s.
#pragma once

#include <chrono>
#include <cstdint>

namespace Vintrel::Engine {

class LowSpeedWatch {
 public:
  using Clock = std::chrono::steady_clock;

  struct Limit {
    std::int64_t bytes_per_second = 1024;
    Clock::duration window = std::chrono::seconds(60);
  };

  // Starts the first window at `start`, with `bytes` counted so far.
  LowSpeedWatch(Limit limit, Clock::time_point start, std::int64_t bytes);

  // Called with the bytes counted so far; true once a window that has
  // closed brought less than the limit. A window that brought enough starts
  // the next one.
  bool TooSlow(Clock::time_point now, std::int64_t bytes);

 private:
  Limit limit_;
  Clock::time_point window_start_;
  std::int64_t window_bytes_;
};

}  // namespace Vintrel::Engine
