// Keeping what the program opens from the programs it starts. Part of the
// platform layer.
#pragma once

#include <cstdint>

namespace Vintrel::Engine::Platform {

// Makes a socket (a descriptor, or a Windows SOCKET) close when a program is
// started: libraries create theirs inheritable, and an installer or the
// relaunched product must not hold the updater's connections.
void NotInherited(std::intptr_t socket);

}  // namespace Vintrel::Engine::Platform
