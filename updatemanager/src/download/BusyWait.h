// How long a client waits for a busy server (503, 429) before it asks again.
// Every installation a busy server turns away waits what the server asked,
// and a little more at random, so that they do not all come back at once.
#pragma once

#include <chrono>
#include <optional>

namespace Vintrel::Engine {

// The wait when the server names none, the longest wait whatever it names,
// and how many waits one run takes before it gives up.
constexpr std::chrono::seconds kDefaultBusyWait(30);
constexpr std::chrono::seconds kLongestBusyWait(600);
constexpr int kMaxBusyWaits = 3;
// The most the random part adds, as a share of the wait.
constexpr double kBusyJitter = 0.1;

// The wait for a server that asked for `asked` (nothing: it did not say),
// capped at kLongestBusyWait, with `random` (from 0 to 1) of kBusyJitter
// added.
std::chrono::milliseconds BusyWait(const std::optional<std::chrono::seconds>& asked, double random);

}  // namespace Vintrel::Engine
