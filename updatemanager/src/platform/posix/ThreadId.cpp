/*
 * Gives the kernel's own number for the calling thread, not the pthread handle.
 */
#include "platform/ThreadId.h"

#include <unistd.h>

namespace Vintrel::Engine::Platform {

std::uint64_t CurrentThreadId() { return static_cast<std::uint64_t>(gettid()); }

}  // namespace Vintrel::Engine::Platform
