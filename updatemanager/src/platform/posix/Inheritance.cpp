/*
 * Sets close-on-exec on a descriptor beside the flags it already has; one whose flags cannot be
 * read is left alone.
 */
#include "platform/Inheritance.h"

#include <fcntl.h>

namespace Vintrel::Engine::Platform {

void NotInherited(std::intptr_t socket) {
  const int descriptor = static_cast<int>(socket);
  const int flags = fcntl(descriptor, F_GETFD);
  if (flags >= 0) fcntl(descriptor, F_SETFD, flags | FD_CLOEXEC);
}

}  // namespace Vintrel::Engine::Platform
