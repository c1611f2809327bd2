#include "platform/SystemProxy.h"

namespace Vintrel::UpdateManager::Platform {

std::optional<SystemProxySetting> SystemProxyFor(const std::string&) { return std::nullopt; }

}  // namespace Vintrel::UpdateManager::Platform
