/*
 * Picks an unused loopback port and probes whether one accepts connections.
 */
#include "support/FreePort.h"

#include <Poco/Exception.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>

namespace Vintrel::Engine::Testing {

std::uint16_t FreePort() {
  // Port 0 lets the system choose. The socket closes on return, so the port is not reserved for
  // the caller.
  Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
  return socket.address().port();
}

bool Accepts(std::uint16_t port) {
  try {
    Poco::Net::StreamSocket socket;
    socket.connect(Poco::Net::SocketAddress("127.0.0.1", port), Poco::Timespan(1, 0));
    return true;
  } catch (const Poco::Exception&) {
    return false;
  }
}

}  // namespace Vintrel::Engine::Testing
