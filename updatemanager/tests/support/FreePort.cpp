/*
 * Binds port 0 on loopback so the system picks a free port, then releases it.
 */
#include "support/FreePort.h"

#include <Poco/Net/ServerSocket.h>

namespace Vintrel::UpdateManager::Testing {

std::uint16_t FreePort() {
  Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
  return socket.address().port();
}

}  // namespace Vintrel::UpdateManager::Testing
