/*
 * Names no system certificate authorities on this platform: the list is empty.
 */
#include "platform/SystemAuthorities.h"

namespace Vintrel::Engine::Platform {

std::vector<std::string> SystemAuthorities() { return {}; }

}  // namespace Vintrel::Engine::Platform
