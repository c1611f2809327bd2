// The system's id of the calling thread, as written in log lines.
// Part of the platform layer.
#pragma once

#include <cstdint>

namespace Vintrel::Engine::Platform {

std::uint64_t CurrentThreadId();

}  // namespace Vintrel::Engine::Platform
