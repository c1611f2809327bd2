#include "platform/SystemAuthorities.h"

namespace Vintrel::UpdateManager::Platform {

std::vector<std::string> SystemAuthorities() { return {}; }

}  // namespace Vintrel::UpdateManager::Platform
