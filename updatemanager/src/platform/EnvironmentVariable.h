// The process's own environment, which every program it starts inherits.
// Part of the platform layer.
#pragma once

#include <string>

namespace Vintrel::Engine::Platform {

// Takes `name` out of this process's environment, so that no program started
// from then on inherits it. Call it before any other thread starts: the
// environment is not guarded against a reader meanwhile.
void UnsetEnvironmentVariable(const std::string& name);

}  // namespace Vintrel::Engine::Platform
