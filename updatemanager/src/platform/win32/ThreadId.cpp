#include "platform/ThreadId.h"

#include <windows.h>

namespace Vintrel::UpdateManager::Platform {

std::uint64_t CurrentThreadId() { return GetCurrentThreadId(); }

}  // namespace Vintrel::UpdateManager::Platform
