// Replacing this process by another program. Part of the platform layer.
#pragma once

#include <string>
#include <vector>

namespace Vintrel::UpdateManager::Platform {

// Starts `arguments[0]` with `arguments` as its argument vector in place of
// this process. Returns only when that fails, with the reason.
std::string ReplaceProcess(const std::vector<std::string>& arguments);

}  // namespace Vintrel::UpdateManager::Platform
