// A TCP server on 127.0.0.1 that answers each connection with whatever a
// test writes by hand: interim answers for ever, a byte and then silence,
// anything POCO's HTTP server would never send. The handler runs on a
// thread of its own per connection, after the request head has been read,
// and must return soon once `stopping` is set.
#pragma once

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace Vintrel::Engine::Testing {

class RawServer {
 public:
  using Handler = std::function<void(Poco::Net::StreamSocket& client, const std::atomic<bool>& stopping)>;

  explicit RawServer(Handler handler);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  std::uint16_t Port() const { return port_; }
  std::string Url(const std::string& path) const;
  int Connections() const { return connections_; }

 private:
  void Accept();
  void Answer(Poco::Net::StreamSocket& client);

  Handler handler_;
  Poco::Net::ServerSocket listener_;
  std::uint16_t port_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::thread acceptor_;
  // Written by the acceptor thread only; joined after it has ended.
  std::vector<std::thread> answers_;
  // One element per answer thread, which alone uses it. The sockets are
  // released once every thread is joined: a copy in each thread would leave
  // the last release to whichever ends last, in POCO's uninstrumented code,
  // where ThreadSanitizer cannot see the reference count.
  std::deque<Poco::Net::StreamSocket> clients_;
};

}  // namespace Vintrel::Engine::Testing
