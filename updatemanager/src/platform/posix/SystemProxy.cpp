/*
 * Reports no system proxy on this platform, whatever the argument.
 */
#include "platform/SystemProxy.h"

namespace Vintrel::Engine::Platform {

std::optional<SystemProxySetting> SystemProxyFor(const std::string&) { return std::nullopt; }

}  // namespace Vintrel::Engine::Platform
