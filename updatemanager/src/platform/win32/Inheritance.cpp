/*
 * Clears the inherit flag on the socket's handle, so that child processes do not receive it.
 */
#include "platform/Inheritance.h"

#include <winsock2.h>
#include <windows.h>

namespace Vintrel::Engine::Platform {

void NotInherited(std::intptr_t socket) {
  SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
}

}  // namespace Vintrel::Engine::Platform
