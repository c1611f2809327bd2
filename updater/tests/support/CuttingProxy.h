// A TCP proxy on a loopback port in front of another server. It passes bytes
// through unchanged (TLS included), except that the first connection to
// carry more than `cut_after` bytes towards the client is closed there.
#pragma once

#include <Poco/Net/ServerSocket.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <thread>
#include <vector>

namespace Vintrel::Updater::Testing {

class CuttingProxy {
 public:
  CuttingProxy(std::uint16_t upstream_port, std::uint64_t cut_after);
  ~CuttingProxy();
  CuttingProxy(const CuttingProxy&) = delete;
  CuttingProxy& operator=(const CuttingProxy&) = delete;

  std::uint16_t Port() const { return port_; }
  int Connections() const { return connections_; }
  int Cuts() const { return cuts_; }

 private:
  void Accept();
  void Pump(Poco::Net::StreamSocket& client);

  std::uint16_t upstream_port_;
  std::uint64_t cut_after_;
  Poco::Net::ServerSocket listener_;
  std::uint16_t port_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> cuts_{0};
  std::thread acceptor_;
  // Written by the acceptor thread only; joined after it has ended.
  std::vector<std::thread> pumps_;
  // One element per pump thread, which alone uses it. The sockets are
  // released once every thread is joined: a copy in each thread would leave
  // the last release to whichever ends last, in POCO's uninstrumented code,
  // where ThreadSanitizer cannot see the reference count.
  std::deque<Poco::Net::StreamSocket> clients_;
};

}  // namespace Vintrel::Updater::Testing
