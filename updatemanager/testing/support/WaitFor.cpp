/*
 * Polls the condition about every 5 milliseconds on the steady clock, testing it at least once
 * even with a zero deadline.
 */
#include "support/WaitFor.h"

#include <thread>

namespace Vintrel::Engine::Testing {

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace Vintrel::Engine::Testing
