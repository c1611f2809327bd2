// Replacing this process by another program. Part of the platform layer.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Vintrel::Engine::Platform {

// Variables to set in the environment of the program that takes the
// process's place, as name and value.
using Environment = std::vector<std::pair<std::string, std::string>>;

// Starts `arguments[0]` with `arguments` as its argument vector in place of
// this process, with `environment` added to the process's own. Returns only
// when that fails, with the reason.
std::string ReplaceProcess(const std::vector<std::string>& arguments, const Environment& environment = {});

}  // namespace Vintrel::Engine::Platform
