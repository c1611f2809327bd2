/*
 * Removes the variable through the C library; an absent name changes nothing.
 */
#include "platform/EnvironmentVariable.h"

#include <stdlib.h>

namespace Vintrel::Engine::Platform {

void UnsetEnvironmentVariable(const std::string& name) { unsetenv(name.c_str()); }

}  // namespace Vintrel::Engine::Platform
