#include "platform/ThreadId.h"

#include <unistd.h>

namespace Vintrel::UpdateManager::Platform {

std::uint64_t CurrentThreadId() { return static_cast<std::uint64_t>(gettid()); }

}  // namespace Vintrel::UpdateManager::Platform
