/*
 * Gives the calling thread's Windows identifier, widened to 64 bits.
 */
#include "platform/ThreadId.h"

#include <windows.h>

namespace Vintrel::Engine::Platform {

std::uint64_t CurrentThreadId() { return GetCurrentThreadId(); }

}  // namespace Vintrel::Engine::Platform
