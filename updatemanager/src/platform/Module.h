// The file that holds a piece of running code. Part of the platform layer.
#pragma once

#include <string>

namespace Vintrel::Engine::Platform {

// Full path of the executable or shared library that contains `address`.
// When the module cannot be told from the address, the reason is written to
// standard error and the main executable's path is returned instead; the
// result is empty only when neither can be found.
std::string ModuleFileName(const void* address);

}  // namespace Vintrel::Engine::Platform
