// Waits, polling, until a condition holds or a generous deadline passes.
#pragma once

#include <chrono>
#include <functional>

namespace Vintrel::Engine::Testing {

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds deadline = std::chrono::seconds(20));

}  // namespace Vintrel::Engine::Testing
