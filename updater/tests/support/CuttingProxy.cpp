/*
 * Relays TCP between loopback clients and an upstream port, and ends one connection early at a set
 * byte count. The acceptor thread, started by the constructor, gives each client its own pump
 * thread. Both loops watch stopping_, which the destructor sets before joining them.
 */
#include "support/CuttingProxy.h"

#include <Poco/Net/StreamSocket.h>
#include <poll.h>

namespace Vintrel::Updater::Testing {

CuttingProxy::CuttingProxy(std::uint16_t upstream_port, std::uint64_t cut_after)
    : upstream_port_(upstream_port),
      cut_after_(cut_after),
      listener_(Poco::Net::SocketAddress("127.0.0.1", 0)),
      port_(listener_.address().port()),
      acceptor_([this] { Accept(); }) {}

CuttingProxy::~CuttingProxy() {
  stopping_ = true;
  acceptor_.join();
  for (auto& pump : pumps_) pump.join();
}

void CuttingProxy::Accept() {
  while (!stopping_) {
    // Short waits, so that the destructor is seen soon.
    if (!listener_.poll(Poco::Timespan(0, 50000), Poco::Net::Socket::SELECT_READ)) continue;
    // A deque keeps references to its elements valid as it grows at the end, so each pump can hold
    // one.
    Poco::Net::StreamSocket& client = clients_.emplace_back(listener_.acceptConnection());
    ++connections_;
    pumps_.emplace_back([this, &client] { Pump(client); });
  }
}

void CuttingProxy::Pump(Poco::Net::StreamSocket& client) {
  try {
    Poco::Net::StreamSocket server(Poco::Net::SocketAddress("127.0.0.1", upstream_port_));
    std::uint64_t to_client = 0;
    char buffer[16 * 1024];
    pollfd fds[2] = {{client.impl()->sockfd(), POLLIN, 0}, {server.impl()->sockfd(), POLLIN, 0}};
    while (!stopping_) {
      if (::poll(fds, 2, 50) <= 0) continue;
      // Not just POLLIN, so that a hang-up or error also reaches the receive.
      if (fds[0].revents != 0) {
        const int n = client.receiveBytes(buffer, sizeof buffer);
        if (n <= 0) break;
        server.sendBytes(buffer, n);
      }
      if (fds[1].revents != 0) {
        const int n = server.receiveBytes(buffer, sizeof buffer);
        if (n <= 0) break;
        int allowed = n;
        int no_cut_yet = 0;
        // With cut_after_ 100 and 80 bytes sent, a read of 50 passes on 20 and ends the
        // connection; a read of 20 cuts nothing. The exchange succeeds once, so later connections
        // run whole.
        const bool cut = to_client + static_cast<std::uint64_t>(n) > cut_after_ &&
                         cuts_.compare_exchange_strong(no_cut_yet, 1);
        if (cut) allowed = static_cast<int>(cut_after_ - to_client);
        client.sendBytes(buffer, allowed);
        to_client += static_cast<std::uint64_t>(allowed);
        if (cut) break;
      }
    }
    server.close();
  } catch (const Poco::Exception&) {
    // A peer that went away ends this connection only.
  }
  client.close();
}

}  // namespace Vintrel::Updater::Testing
