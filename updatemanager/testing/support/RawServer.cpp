/*
 * Accepts connections on one thread and gives each a thread of its own, which reads the request
 * head and then calls the handler. Both loops wait at most 50 milliseconds at a time, so they soon
 * notice stopping_, and the destructor can join the threads.
 */
#include "support/RawServer.h"

#include <Poco/Exception.h>

namespace Vintrel::Engine::Testing {

// Port 0 lets the system choose a free port, which is then read back from the listener.
RawServer::RawServer(Handler handler)
    : handler_(std::move(handler)),
      listener_(Poco::Net::SocketAddress("127.0.0.1", 0)),
      port_(listener_.address().port()),
      acceptor_([this] { Accept(); }) {}

RawServer::~RawServer() {
  stopping_ = true;
  acceptor_.join();
  for (auto& answer : answers_) answer.join();
}

std::string RawServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void RawServer::Accept() {
  while (!stopping_) {
    // Short waits, so that the destructor is seen soon.
    if (!listener_.poll(Poco::Timespan(0, 50000), Poco::Net::Socket::SELECT_READ)) continue;
    // Appending to a deque leaves references to its elements valid, so the thread may keep
    // `client` by reference while later connections arrive.
    Poco::Net::StreamSocket& client = clients_.emplace_back(listener_.acceptConnection());
    ++connections_;
    answers_.emplace_back([this, &client] { Answer(client); });
  }
}

void RawServer::Answer(Poco::Net::StreamSocket& client) {
  try {
    std::string head;
    char byte = 0;
    while (!stopping_ && head.find("\r\n\r\n") == std::string::npos) {
      if (!client.poll(Poco::Timespan(0, 50000), Poco::Net::Socket::SELECT_READ)) continue;
      // One byte at a time, so nothing after the blank line is taken and a request body is left
      // for the handler.
      if (client.receiveBytes(&byte, 1) <= 0) break;
      head.push_back(byte);
    }
    if (!stopping_) handler_(client, stopping_);
  } catch (const Poco::Exception&) {
    // A client that went away ends this connection only.
  }
  client.close();
}

}  // namespace Vintrel::Engine::Testing
