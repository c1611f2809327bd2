#include "download/DeadlineSocket.h"

#include <Poco/AutoPtr.h>
#include <Poco/Exception.h>
#include <Poco/NullStream.h>
#include <Poco/StreamCopier.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPNTLMCredentials.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/SecureStreamSocketImpl.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/StreamSocketImpl.h>
#include <Poco/Timespan.h>

#include <atomic>
#include <cstdint>
#include <optional>

#include "download/ProxySignIn.h"
#include "download/UserAgent.h"
#include "platform/Inheritance.h"

namespace Vintrel::Engine {

namespace net = Poco::Net;

namespace {

// A wait of 0 means "for ever" to the socket calls.
constexpr std::int64_t kShortestWaitMicroseconds = 1000;
const Poco::Timespan kLongestIdleWait(3600, 0);

class Deadline {
 public:
  void Set(std::chrono::steady_clock::time_point at) {
    at_ = at;
    armed_ = true;
  }
  void StopWhenCleared(const std::atomic<int>* keep_going) { keep_going_ = keep_going; }

  // Bounds the response head that comes next: in by `at`, when given, and
  // at most `bytes` long, interim answers ("100 Continue") included.
  void BoundHead(std::optional<std::chrono::steady_clock::time_point> at, std::int64_t bytes) {
    head_at_ = at;
    head_bytes_left_ = bytes;
  }
  void EndHead() {
    head_at_.reset();
    head_bytes_left_.reset();
  }
  // Counts bytes received against the head's bound.
  void Received(int count) {
    if (!head_bytes_left_ || count <= 0) return;
    *head_bytes_left_ -= count;
    if (*head_bytes_left_ < 0) throw Poco::Net::MessageException("the response head is too long");
  }

  // The time left, at most `cap` (0: no cap), in slices short enough to
  // notice a stop; throws Poco::TimeoutException once the deadline has
  // passed or a stop is asked for.
  Poco::Timespan Left(const Poco::Timespan& cap = 0, bool sliced = true) const {
    if (keep_going_ != nullptr && keep_going_->load() == 0) throw Poco::TimeoutException("the transfer was stopped");
    Poco::Timespan wait = cap;
    if (armed_ || head_at_) {
      const bool head_first = head_at_ && (!armed_ || *head_at_ < at_);
      const auto at = head_first ? *head_at_ : at_;
      auto left = std::chrono::duration_cast<std::chrono::microseconds>(at - std::chrono::steady_clock::now()).count();
      if (left <= 0) {
        throw Poco::TimeoutException(head_first ? "no response head within its deadline"
                                                : "the deadline for the whole exchange has passed");
      }
      if (left < kShortestWaitMicroseconds) left = kShortestWaitMicroseconds;
      const bool capped = cap.totalMicroseconds() > 0 && cap.totalMicroseconds() < left;
      wait = capped ? cap : Poco::Timespan(left);
    }
    if (sliced && keep_going_ != nullptr && (wait.totalMicroseconds() == 0 || wait > kStopSlice)) wait = kStopSlice;
    return wait;
  }

  // Runs a call that cannot be repeated (a connect) with all the time left;
  // a time-out it raises names the deadline or the stop when that is why.
  template <class Call>
  void Whole(const Poco::Timespan& cap, Call call) const {
    try {
      call(Left(cap, false));
    } catch (const Poco::TimeoutException&) {
      Left();
      throw;
    }
  }

  // Runs a socket call that waits at most Left(cap) at a time, again while
  // a short slice (not the cap, the deadline or a stop) is what ran out. A
  // time-out it raises names the deadline or the stop when that is why.
  template <class Call>
  auto Bound(const Poco::Timespan& cap, Call call) const {
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
      try {
        return call(Left(cap));
      } catch (const Poco::TimeoutException&) {
        Left();
        const auto waited = std::chrono::steady_clock::now() - started;
        const bool cap_spent = cap.totalMicroseconds() > 0 &&
                               std::chrono::duration_cast<std::chrono::microseconds>(waited).count() >=
                                   cap.totalMicroseconds();
        if (keep_going_ == nullptr || cap_spent) throw;
      }
    }
  }

 private:
  static inline const Poco::Timespan kStopSlice{0, 200000};
  std::chrono::steady_clock::time_point at_{};
  bool armed_ = false;
  std::optional<std::chrono::steady_clock::time_point> head_at_;
  std::optional<std::int64_t> head_bytes_left_;
  const std::atomic<int>* keep_going_ = nullptr;
};

// Plain TCP: each receive and send waits at most for the time left.
class DeadlineSocketImpl : public net::StreamSocketImpl {
 public:
  using StreamSocketImpl::connect;
  using StreamSocketImpl::receiveBytes;
  using StreamSocketImpl::sendBytes;

  void connect(const net::SocketAddress& address, const Poco::Timespan& timeout) override {
    deadline.Whole(timeout, [&](const Poco::Timespan& wait) { StreamSocketImpl::connect(address, wait); });
    Platform::NotInherited(static_cast<std::intptr_t>(sockfd()));
  }
  int receiveBytes(void* buffer, int length, int flags = 0) override {
    const int received = deadline.Bound(receive_cap_, [&](const Poco::Timespan& wait) {
      SocketImpl::setReceiveTimeout(wait);
      return StreamSocketImpl::receiveBytes(buffer, length, flags);
    });
    deadline.Received(received);
    return received;
  }
  int sendBytes(const void* buffer, int length, int flags = 0) override {
    return deadline.Bound(send_cap_, [&](const Poco::Timespan& wait) {
      SocketImpl::setSendTimeout(wait);
      return StreamSocketImpl::sendBytes(buffer, length, flags);
    });
  }
  // The session's own time-outs stay in force as a cap.
  void setReceiveTimeout(const Poco::Timespan& timeout) override {
    receive_cap_ = timeout;
    SocketImpl::setReceiveTimeout(timeout);
  }
  Poco::Timespan getReceiveTimeout() override { return receive_cap_; }
  void setSendTimeout(const Poco::Timespan& timeout) override {
    send_cap_ = timeout;
    SocketImpl::setSendTimeout(timeout);
  }
  Poco::Timespan getSendTimeout() override { return send_cap_; }

  Deadline deadline;

 private:
  Poco::Timespan receive_cap_;
  Poco::Timespan send_cap_;
};

// TLS: OpenSSL reads the descriptor itself until a whole record is in, so a
// time-out per receive cannot bound it. The descriptor is made non-blocking
// after the connect and every wait for more data is a poll of at most the
// time left.
class DeadlineSecureSocketImpl : public net::SecureStreamSocketImpl {
 public:
  explicit DeadlineSecureSocketImpl(net::Context::Ptr context)
      : DeadlineSecureSocketImpl(new net::StreamSocketImpl, context) {}

  // TLS to `peer` over `tcp`, a connection already made (a proxy's tunnel),
  // bound by `deadline` from the handshake on, each wait for data capped at
  // `idle` as a direct connection's is.
  static net::StreamSocket Over(net::StreamSocketImpl* tcp, net::Context::Ptr context, const std::string& peer,
                                const Deadline& deadline, const Poco::Timespan& idle) {
    // The caller's socket keeps its own reference.
    tcp->duplicate();
    auto* impl = new DeadlineSecureSocketImpl(tcp, context);
    // Owns the new socket from here, also when the set-up below throws.
    net::StreamSocket socket(impl);
    impl->deadline = deadline;
    impl->setPeerHostName(peer);
    impl->setLazyHandshake(true);
    impl->connectSSL();
    // The tunnel's reads left their own short limits on the descriptor.
    impl->setReceiveTimeout(idle);
    impl->setSendTimeout(idle);
    impl->tcp_->setBlocking(false);
    return socket;
  }

  using SecureStreamSocketImpl::connect;
  using SecureStreamSocketImpl::receiveBytes;
  using SecureStreamSocketImpl::sendBytes;

  void connect(const net::SocketAddress& address, const Poco::Timespan& timeout) override {
    // The handshake then runs inside the first send, under Retry.
    setLazyHandshake(true);
    deadline.Whole(timeout, [&](const Poco::Timespan& wait) { SecureStreamSocketImpl::connect(address, wait); });
    Platform::NotInherited(static_cast<std::intptr_t>(tcp_->sockfd()));
    tcp_->setBlocking(false);
  }
  int receiveBytes(void* buffer, int length, int flags = 0) override {
    const int received = Retry([&] { return SecureStreamSocketImpl::receiveBytes(buffer, length, flags); });
    deadline.Received(received);
    return received;
  }
  int sendBytes(const void* buffer, int length, int flags = 0) override {
    return Retry([&] { return SecureStreamSocketImpl::sendBytes(buffer, length, flags); });
  }

  Deadline deadline;

 private:
  DeadlineSecureSocketImpl(net::StreamSocketImpl* tcp, net::Context::Ptr context)
      : SecureStreamSocketImpl(tcp, context), tcp_(tcp) {}

  template <class Operation>
  int Retry(Operation operation) {
    for (;;) {
      const int result = operation();
      if (result == net::SecureStreamSocket::ERR_SSL_WANT_READ) {
        Wait(SELECT_READ, getReceiveTimeout());
      } else if (result == net::SecureStreamSocket::ERR_SSL_WANT_WRITE) {
        Wait(SELECT_WRITE, getSendTimeout());
      } else {
        return result;
      }
    }
  }

  void Wait(int mode, const Poco::Timespan& idle) {
    deadline.Bound(idle, [&](Poco::Timespan wait) {
      if (wait.totalMicroseconds() == 0) wait = kLongestIdleWait;
      if (!tcp_->poll(wait, mode)) throw Poco::TimeoutException("no data within the receive time-out");
    });
  }

  // The base takes a reference of its own; this one keeps the socket
  // reachable for the non-blocking switch and the polls.
  Poco::AutoPtr<net::StreamSocketImpl> tcp_;
};

Deadline* DeadlineOf(net::HTTPClientSession& session) {
  net::SocketImpl* impl = session.socket().impl();
  if (auto* plain = dynamic_cast<DeadlineSocketImpl*>(impl)) return &plain->deadline;
  if (auto* secure = dynamic_cast<DeadlineSecureSocketImpl*>(impl)) return &secure->deadline;
  return nullptr;
}

// A CONNECT answered with NTLM on one connection of `tunnel`: the
// negotiation, the proxy's challenge in `challenge` (its body read, so that
// the connection stays), then the answer to it, the proxy's reply in
// `answer`. The proxy's last reply.
const net::HTTPResponse& ConnectWithNtlm(net::HTTPClientSession& tunnel, net::HTTPRequest& request,
                                         const net::HTTPClientSession::ProxyConfig& config,
                                         net::HTTPResponse& challenge, net::HTTPResponse& answer) {
  net::HTTPNTLMCredentials ntlm(config.username, config.password);
  ntlm.setHost(config.host);
  ntlm.proxyAuthenticate(request, std::string());
  tunnel.sendRequest(request);
  std::istream& body = tunnel.receiveResponse(challenge);
  if (challenge.getStatus() != net::HTTPResponse::HTTP_PROXY_AUTHENTICATION_REQUIRED) return challenge;
  Poco::NullOutputStream discarded;
  Poco::StreamCopier::copyStream(body, discarded);
  ntlm.proxyAuthenticate(request, challenge);
  tunnel.sendRequest(request);
  tunnel.receiveResponse(answer);
  return answer;
}

// HTTPS through a proxy. POCO's own tunnel opens a socket of its own for the
// CONNECT that no deadline bounds; this session opens it under the
// session's deadline, with POCO's request, response and proxy credentials,
// and speaks TLS over it under that deadline too, checking the server's
// certificate as on a direct connection.
class DeadlineHttpsSession : public net::HTTPSClientSession {
 public:
  explicit DeadlineHttpsSession(net::Context::Ptr context)
      : HTTPSClientSession(net::SecureStreamSocket(net::StreamSocket(new DeadlineSecureSocketImpl(context)))),
        context_(context) {}

 protected:
  void connect(const net::SocketAddress& address) override {
    if (getProxyHost().empty() || bypassProxy()) {
      HTTPSClientSession::connect(address);
      return;
    }
    const Deadline* current = DeadlineOf(*this);
    const Deadline deadline = current != nullptr ? *current : Deadline();
    const auto open_tunnel = [&] {
      auto tunnel = MakeDeadlineSession(getProxyHost(), getProxyPort(), false);
      *DeadlineOf(*tunnel) = deadline;
      tunnel->setTimeout(getTimeout());
      tunnel->setKeepAlive(true);
      return tunnel;
    };
    const std::string host = getHost().find(':') == std::string::npos ? getHost() : "[" + getHost() + "]";
    net::HTTPRequest request(net::HTTPRequest::HTTP_CONNECT, host + ":" + std::to_string(getPort()),
                             net::HTTPMessage::HTTP_1_1);
    request.set("Host", host);
    request.set("Proxy-Connection", "keep-alive");
    request.set("User-Agent", UserAgent());
    const ProxyConfig& config = getProxyConfig();
    auto tunnel = open_tunnel();
    net::HTTPResponse first, challenge, answer;
    bool ntlm = config.authMethod == PROXY_AUTH_NTLM;
    const net::HTTPResponse* last = &first;
    if (ntlm) {
      last = &ConnectWithNtlm(*tunnel, request, config, challenge, answer);
    } else {
      proxyAuthenticateImpl(request, config);
      tunnel->sendRequest(request);
      tunnel->receiveResponse(first);
      if (first.getStatus() == net::HTTPResponse::HTTP_PROXY_AUTHENTICATION_REQUIRED &&
          AskedSignIn(first) == ProxySignIn::Ntlm && CanAnswerNtlm(config)) {
        // NTLM signs in one connection: a tunnel of its own.
        ntlm = true;
        request.erase("Proxy-Authorization");
        tunnel = open_tunnel();
        last = &ConnectWithNtlm(*tunnel, request, config, challenge, answer);
      }
    }
    if (last->getStatus() != net::HTTPResponse::HTTP_OK) {
      const bool sign_in = last->getStatus() == net::HTTPResponse::HTTP_PROXY_AUTHENTICATION_REQUIRED;
      throw net::HTTPException("the proxy refused the tunnel",
                               sign_in ? RefusedSignInText(*last, ntlm)
                                       : std::to_string(last->getStatus()) + " " + last->getReason());
    }
    const net::StreamSocket tcp = tunnel->detachSocket();
    attachSocket(DeadlineSecureSocketImpl::Over(static_cast<net::StreamSocketImpl*>(tcp.impl()), context_, getHost(),
                                                deadline, getTimeout()));
  }

 private:
  net::Context::Ptr context_;
};

}  // namespace

std::unique_ptr<net::HTTPClientSession> MakeDeadlineSession(const std::string& host, Poco::UInt16 port, bool https) {
  std::unique_ptr<net::HTTPClientSession> session;
  if (https) {
    session = std::make_unique<DeadlineHttpsSession>(net::SSLManager::instance().defaultClientContext());
  } else {
    session = std::make_unique<net::HTTPClientSession>(net::StreamSocket(new DeadlineSocketImpl));
  }
  session->setHost(host);
  session->setPort(port);
  return session;
}

void ArmDeadline(net::HTTPClientSession& session, std::chrono::steady_clock::time_point at) {
  if (Deadline* deadline = DeadlineOf(session)) deadline->Set(at);
}

void BoundHead(net::HTTPClientSession& session, std::optional<std::chrono::steady_clock::time_point> at) {
  if (Deadline* deadline = DeadlineOf(session)) deadline->BoundHead(at, kMaxResponseHeadBytes);
}

void EndHead(net::HTTPClientSession& session) {
  if (Deadline* deadline = DeadlineOf(session)) deadline->EndHead();
}

void StopWhenCleared(net::HTTPClientSession& session, const std::atomic<int>* keep_going) {
  if (Deadline* deadline = DeadlineOf(session)) deadline->StopWhenCleared(keep_going);
}

}  // namespace Vintrel::Engine
