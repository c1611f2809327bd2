// A loopback port nothing listens on at the moment: for connections that
// must be refused, and for peers that choose no port of their own.
#pragma once

#include <cstdint>

namespace Vintrel::UpdateManager::Testing {

std::uint16_t FreePort();

}  // namespace Vintrel::UpdateManager::Testing
