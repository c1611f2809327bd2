/*
 * Runs a Poco HTTP server whose replies come from tables that a test can change while it runs.
 * Factory makes a Handler for a request, which records it, looks up a Reply by path, pauses if
 * asked and streams the body with the reply's range, length and cut settings. The test's thread
 * and the server's threads share routes, queued replies and recorded requests under one mutex.
 * Destruction wakes paused handlers first, then waits for the running ones, then joins the
 * threads.
 */
#include "support/TestServer.h"

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/ServerSocket.h>

#include <algorithm>
#include <fstream>

#include "support/WaitFor.h"

namespace Vintrel::Engine::Testing {

namespace net = Poco::Net;

namespace {

// Body bytes from a string or a file, from an offset on.
class BodySource {
 public:
  // Holds a reference to the reply's body, so the Reply must outlive this object; Respond keeps it
  // in `found` for the whole call.
  explicit BodySource(const Reply& reply) : text_(reply.body) {
    if (!reply.body_file.empty()) {
      file_.open(reply.body_file, std::ios::binary);
      file_.seekg(0, std::ios::end);
      size_ = static_cast<std::uint64_t>(file_.tellg());
      file_.seekg(0);
    } else {
      size_ = text_.size();
    }
  }
  std::uint64_t Size() const { return size_; }
  void Seek(std::uint64_t offset) {
    offset_ = offset;
    if (file_.is_open()) file_.seekg(static_cast<std::streamoff>(offset));
  }
  std::size_t Read(char* out, std::size_t count) {
    if (file_.is_open()) {
      file_.read(out, static_cast<std::streamsize>(count));
      return static_cast<std::size_t>(file_.gcount());
    }
    // Clamping the offset keeps the subtraction from wrapping: with 10 bytes, offset 8 and count 4
    // this gives 2, and at offset 10 it gives 0.
    const std::size_t n = std::min<std::uint64_t>(count, size_ - std::min(offset_, size_));
    std::copy_n(text_.data() + offset_, n, out);
    offset_ += n;
    return n;
  }

 private:
  const std::string& text_;
  std::ifstream file_;
  std::uint64_t size_ = 0;
  std::uint64_t offset_ = 0;
};

// "bytes=N-" gives N.
std::optional<std::uint64_t> RangeStart(const std::string& value) {
  const std::string prefix = "bytes=";
  // The prefix test comes first, so back() never meets an empty value. A closed range such as
  // "bytes=5-9" gives nothing and is answered with the whole body.
  if (value.compare(0, prefix.size(), prefix) != 0 || value.back() != '-') return std::nullopt;
  try {
    // stoull stops at the first character that is no digit: "100-" gives 100, while a lone "-"
    // throws and so counts as no range.
    return std::stoull(value.substr(prefix.size()));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

class Handler : public net::HTTPRequestHandler {
 public:
  explicit Handler(TestServer& server) : server_(server) {}

  void handleRequest(net::HTTPServerRequest& request, net::HTTPServerResponse& response) override {
    // The destructor polls this count to learn when the replies under way have ended.
    ++server_.HandlersRunning();
    Respond(request, response);
    --server_.HandlersRunning();
  }

 private:
  void Respond(net::HTTPServerRequest& request, net::HTTPServerResponse& response) {
    RecordedRequest record{request.getMethod(), request.getURI(), {}};
    for (const auto& [name, value] : request) record.headers[name] = value;
    if (request.hasContentLength() || request.getChunkedTransferEncoding()) {
      char buffer[4096];
      // Sixteen full reads of 4096 bytes reach the 64 KiB limit. A shorter last read is still
      // appended through gcount(), and the read after it yields 0 and ends the loop.
      while (record.body.size() < 64 * 1024 && request.stream().read(buffer, sizeof buffer).gcount() > 0) {
        record.body.append(buffer, static_cast<std::size_t>(request.stream().gcount()));
      }
    }
    // Recorded before anything is sent, so a test that has its reply will find the request in
    // Requests().
    server_.Record(record);

    const std::string path = request.getURI().substr(0, request.getURI().find('?'));
    // This is the handler's own copy, so the transfer needs no lock and a later Route() does not
    // change it midway.
    const std::optional<Reply> found = server_.Find(path);
    if (!found) {
      response.setStatusAndReason(net::HTTPResponse::HTTP_NOT_FOUND);
      response.setContentLength(0);
      response.send();
      return;
    }
    const Reply& reply = *found;
    server_.Pause(reply.delay_before);

    BodySource body(reply);
    std::uint64_t start = 0;
    int status = reply.status;
    const std::optional<std::uint64_t> range =
        request.has("Range") ? RangeStart(request.get("Range")) : std::optional<std::uint64_t>();
    if (reply.honour_range && status == 200 && range.has_value()) {
      const std::uint64_t first = range.value();
      if (first >= body.Size()) {
        status = 416;
        response.set("Content-Range", "bytes */" + std::to_string(body.Size()));
        start = body.Size();
      } else {
        status = 206;
        start = first;
        response.set("Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(body.Size() - 1) + "/" +
                                          std::to_string(body.Size()));
      }
    }
    body.Seek(start);
    const std::uint64_t length = body.Size() - start;

    response.setStatus(static_cast<net::HTTPResponse::HTTPStatus>(status));
    // set() replaces, so a Content-Range given by the test wins over the one computed above.
    for (const auto& [name, value] : reply.headers) response.set(name, value);
    if (reply.cut_after) response.setKeepAlive(false);
    if (reply.chunked) {
      response.setChunkedTransferEncoding(true);
    } else if (reply.send_length) {
      response.setContentLength64(static_cast<Poco::Int64>(length));
    } else {
      // With neither chunks nor a length, only the end of the connection shows the client where
      // the body stops.
      response.setKeepAlive(false);
    }
    std::ostream& out = response.send();

    // The announced length stays the full one: with 5000 bytes and a cut after 1000, the client is
    // left 4000 short. A cut beyond the end sends the whole body.
    const std::uint64_t limit = reply.cut_after ? std::min(*reply.cut_after, length) : length;
    std::vector<char> block(reply.write_size);
    for (std::uint64_t sent = 0; sent < limit;) {
      const std::size_t n = body.Read(block.data(), static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), limit - sent)));
      if (n == 0) break;
      out.write(block.data(), static_cast<std::streamsize>(n));
      sent += n;
      if (reply.delay_between.count() > 0) {
        // Without the flush the block could wait in the stream's buffer during the pause. Once the
        // server is stopping, Pause returns at once and the rest goes out without delays.
        out.flush();
        server_.Pause(reply.delay_between);
      }
      if (!out) return;
    }
    if (reply.cut_after) {
      // The connection ends when the handler returns (no keep-alive): with
      // linger 0 the close is a reset, otherwise a clean close.
      out.flush();
      // The cast reaches the connection's socket, which the HTTPServerRequest interface does not
      // offer.
      if (reply.reset) static_cast<net::HTTPServerRequestImpl&>(request).socket().setLinger(true, 0);
    }
  }

  TestServer& server_;
};

class Factory : public net::HTTPRequestHandlerFactory {
 public:
  explicit Factory(TestServer& server) : server_(server) {}
  // The server deletes the handler after its request, so whatever must last is kept in TestServer.
  net::HTTPRequestHandler* createRequestHandler(const net::HTTPServerRequest&) override { return new Handler(server_); }

 private:
  TestServer& server_;
};

}  // namespace

TestServer::TestServer(const std::string& address) : https_(false), address_(address) {
  // Port 0 lets the system pick a free port; Start reads back which one it got.
  Start(std::make_unique<net::ServerSocket>(net::SocketAddress(address_, 0)));
}

TestServer::TestServer(const TlsFiles& tls) : https_(true), address_("127.0.0.1") {
  net::Context::Ptr context =
      tls.ciphers.empty()
          ? new net::Context(net::Context::SERVER_USE, tls.key, tls.certificate, "", net::Context::VERIFY_NONE)
          : new net::Context(net::Context::SERVER_USE, tls.key, tls.certificate, "", net::Context::VERIFY_NONE, 9,
                             false, tls.ciphers);
  if (!tls.ciphers.empty()) context->disableProtocols(net::Context::PROTO_TLSV1_3);
  Start(std::make_unique<net::SecureServerSocket>(net::SocketAddress("127.0.0.1", 0), 64, context));
}

// The server copies the socket object, which shares the same underlying socket, so the unique_ptr
// may end with this call. It also takes over the factory and holds the parameters.
void TestServer::Start(std::unique_ptr<net::ServerSocket> socket) {
  port_ = socket->address().port();
  auto* params = new net::HTTPServerParams;
  params->setKeepAlive(true);
  params->setMaxThreads(8);
  server_ = std::make_unique<net::HTTPServer>(new Factory(*this), threads_, *socket, params);
  server_->start();
}

TestServer::~TestServer() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Set under the mutex, so a handler between checking the flag and going to sleep cannot miss
    // the wake-up.
    stopping_ = true;
  }
  stopped_.notify_all();
  // A handler still closing a connection it cut must finish before the
  // server's threads and sockets go away.
  server_->stop();
  // Gives up after WaitFor's default 20 seconds, so a stuck handler cannot hold the destructor at
  // this step for ever.
  WaitFor([this] { return handlers_running_.load() == 0; });
  server_->stopAll(true);
  // The connections end on the pool's threads, their sessions last of all:
  // left to POCO's default pool, they could end during the process's exit,
  // after POCO's static buffer pool is gone.
  threads_.joinAll();
}

void TestServer::Pause(std::chrono::milliseconds pause) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The mutex is released while waiting, so other handlers and the test carry on. The predicate
  // also makes a pause begun after stopping return at once.
  stopped_.wait_for(lock, pause, [this] { return stopping_; });
}

void TestServer::Route(const std::string& path, Reply reply) {
  std::lock_guard<std::mutex> guard(mutex_);
  routes_[path] = std::move(reply);
}

std::string TestServer::Url(const std::string& path) const {
  return std::string(https_ ? "https" : "http") + "://" + address_ + ":" + std::to_string(port_) + path;
}

std::vector<RecordedRequest> TestServer::Requests() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return requests_;
}

// Counts connections, not requests: several requests over one kept-alive connection count once.
int TestServer::AcceptedConnections() const { return server_->totalConnections(); }

void TestServer::Record(RecordedRequest request) {
  std::lock_guard<std::mutex> guard(mutex_);
  requests_.push_back(std::move(request));
}

void TestServer::RouteFirst(const std::string& path, std::vector<Reply> replies) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto& queue = first_replies_[path];
  // Replaces whatever was still queued for the path; it does not add to it.
  queue.assign(std::make_move_iterator(replies.begin()), std::make_move_iterator(replies.end()));
}

std::optional<Reply> TestServer::Find(const std::string& path) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Taking a reply off the queue under the lock gives simultaneous requests different ones. With
  // two queued, the third request falls through to the route, and without a route the handler
  // answers 404.
  if (auto queued = first_replies_.find(path); queued != first_replies_.end() && !queued->second.empty()) {
    Reply reply = std::move(queued->second.front());
    queued->second.pop_front();
    return reply;
  }
  const auto found = routes_.find(path);
  if (found == routes_.end()) return std::nullopt;
  return found->second;
}

}  // namespace Vintrel::Engine::Testing
