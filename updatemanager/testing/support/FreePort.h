// Loopback ports: one nothing listens on at the moment, for connections
// that must be refused and for peers that choose no port of their own; and
// whether a peer started on one accepts connections yet.
#pragma once

#include <cstdint>

namespace Vintrel::Engine::Testing {

std::uint16_t FreePort();

// Whether a connection to 127.0.0.1:`port` is accepted within a second.
bool Accepts(std::uint16_t port);

}  // namespace Vintrel::Engine::Testing
