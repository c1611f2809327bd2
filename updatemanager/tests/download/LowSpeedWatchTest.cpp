#include "download/LowSpeedWatch.h"

#include <gtest/gtest.h>

namespace Vintrel::Engine {
namespace {

using std::chrono::seconds;

// Bytes counted at given seconds since the start, and whether the watch
// calls the transfer too slow there (1 KiB/s over 60 s).
TEST(LowSpeedWatch, JudgesEachWindowOnItsAverage) {
  const struct {
    const char* name;
    std::vector<std::pair<int, std::int64_t>> readings;
    bool too_slow;
  } cases[] = {
      {"a byte, then silence", {{1, 1}, {60, 1}}, true},
      {"a byte every 59 s", {{59, 1}, {118, 2}, {177, 3}}, true},
      {"not judged before the window closes", {{1, 1}, {59, 1}}, false},
      {"just enough", {{60, 60 * 1024}}, false},
      {"just short", {{60, 60 * 1024 - 1}}, true},
      {"a fast window, then a trickle", {{60, 10 << 20}, {90, (10 << 20) + 1}, {120, (10 << 20) + 2}}, true},
      {"steady and honest", {{30, 100000}, {60, 200000}, {90, 300000}, {120, 400000}, {150, 500000}}, false},
  };
  for (const auto& c : cases) {
    const auto start = LowSpeedWatch::Clock::now();
    LowSpeedWatch watch({}, start, 0);
    bool too_slow = false;
    for (const auto& [at, bytes] : c.readings) too_slow = too_slow || watch.TooSlow(start + seconds(at), bytes);
    EXPECT_EQ(too_slow, c.too_slow) << c.name;
  }
}

TEST(LowSpeedWatch, CountsFromTheBytesAlreadyThere) {
  const auto start = LowSpeedWatch::Clock::now();
  LowSpeedWatch resumed({}, start, 5 << 20);
  EXPECT_TRUE(resumed.TooSlow(start + seconds(60), (5 << 20) + 10));
}

}  // namespace
}  // namespace Vintrel::Engine
