#include "download/BusyWait.h"

#include <gtest/gtest.h>

namespace Vintrel::Engine {
namespace {

TEST(BusyWait, WhatTheServerAskedCappedWithUpToATenthMore) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  const struct {
    std::optional<seconds> asked;
    double random;
    milliseconds wait;
  } cases[] = {
      {std::nullopt, 0.0, milliseconds(30000)},   {std::nullopt, 1.0, milliseconds(33000)},
      {seconds(5), 0.5, milliseconds(5250)},      {seconds(0), 1.0, milliseconds(0)},
      {seconds(3600), 0.0, milliseconds(600000)}, {seconds(3600), 1.0, milliseconds(660000)},
      {seconds(10), 7.0, milliseconds(11000)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BusyWait(c.asked, c.random), c.wait) << (c.asked ? c.asked->count() : -1) << " " << c.random;
  }
}

}  // namespace
}  // namespace Vintrel::Engine
