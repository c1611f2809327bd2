// A real HTTP or HTTPS server on 127.0.0.1 with an ephemeral port, serving
// the replies a test sets per path, with faults on demand: no length,
// chunked, ignored ranges, chosen statuses and headers, delays, and bodies
// cut by a clean close or a reset. It records every request it gets.
#pragma once

#include <Poco/Net/HTTPServer.h>
#include <Poco/ThreadPool.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Vintrel::Engine::Testing {

struct Reply {
  Reply(int status_code = 200, std::string body_text = "") : status(status_code), body(std::move(body_text)) {}
  // A body sent 4 KiB every `pause`, for transfers a test stops half-way.
  static Reply Trickle(std::string body_text, std::chrono::milliseconds pause = std::chrono::milliseconds(10)) {
    Reply reply(200, std::move(body_text));
    reply.write_size = 4096;
    reply.delay_between = pause;
    return reply;
  }
  static Reply Redirect(int status_code, const std::string& location) {
    Reply reply(status_code, "moved");
    reply.headers = {{"Location", location}};
    return reply;
  }

  int status;
  std::string body;
  // Serve this file's bytes instead of `body` (for large downloads).
  std::string body_file;
  bool send_length = true;
  bool chunked = false;
  // "Range: bytes=N-" gets 206 with the rest, or 416 past the end.
  bool honour_range = true;
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay_before{0};
  std::chrono::milliseconds delay_between{0};
  // Send only this many body bytes, then close the connection.
  std::optional<std::uint64_t> cut_after;
  // Close a cut connection with a reset instead of a clean close.
  bool reset = false;
  std::size_t write_size = 8192;
};

struct RecordedRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;
  // The request's body (its first 64 KiB).
  std::string body = {};
};

struct TlsFiles {
  std::string certificate;
  std::string key;
  // When set, the only TLS 1.2 ciphers the server offers (and TLS 1.3, whose
  // suites this list does not govern, is off).
  std::string ciphers;
};

class TestServer {
 public:
  // Plain HTTP on `address` (any loopback address).
  explicit TestServer(const std::string& address = "127.0.0.1");
  explicit TestServer(const TlsFiles& tls);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // Sets the reply for a request path (the target up to any '?').
  void Route(const std::string& path, Reply reply);
  // The next requests for `path` get `replies`, one each, in order; those
  // after them get the route's reply.
  void RouteFirst(const std::string& path, std::vector<Reply> replies);
  // "http(s)://<address>:<port>" followed by `path`.
  std::string Url(const std::string& path) const;
  std::uint16_t Port() const { return port_; }

  std::vector<RecordedRequest> Requests() const;
  int AcceptedConnections() const;

  // Used by the request handler.
  void Record(RecordedRequest request);
  std::atomic<int>& HandlersRunning() { return handlers_running_; }
  // The reply for the next request for `path`.
  std::optional<Reply> Find(const std::string& path);
  // Waits `pause`, or less when the server is being stopped.
  void Pause(std::chrono::milliseconds pause);

 private:
  void Start(std::unique_ptr<Poco::Net::ServerSocket> socket);

  bool https_;
  std::string address_;
  std::uint16_t port_ = 0;
  // The server's own threads, joined when it stops; made before the server
  // and gone after it.
  Poco::ThreadPool threads_{2, 16};
  std::unique_ptr<Poco::Net::HTTPServer> server_;
  std::atomic<int> handlers_running_{0};
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::map<std::string, Reply> routes_;
  std::map<std::string, std::deque<Reply>> first_replies_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace Vintrel::Engine::Testing
