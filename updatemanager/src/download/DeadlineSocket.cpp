#include "download/DeadlineSocket.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/StreamSocket.h>

namespace Vintrel::UpdateManager {

namespace net = Poco::Net;

namespace {

// A wait of 0 means "for ever" to the socket calls.
constexpr std::int64_t kShortestWaitMicroseconds = 1000;
const Poco::Timespan kLongestIdleWait(3600, 0);

}  // namespace

void Deadline::Set(std::chrono::steady_clock::time_point at) {
  at_ = at;
  armed_ = true;
}

Poco::Timespan Deadline::Left(const Poco::Timespan& cap) const {
  if (!armed_) return cap;
  auto left = std::chrono::duration_cast<std::chrono::microseconds>(at_ - std::chrono::steady_clock::now()).count();
  if (left <= 0) throw Poco::TimeoutException("the deadline for the whole exchange has passed");
  if (left < kShortestWaitMicroseconds) left = kShortestWaitMicroseconds;
  const bool capped = cap.totalMicroseconds() > 0 && cap.totalMicroseconds() < left;
  return capped ? cap : Poco::Timespan(left);
}

void DeadlineSocketImpl::connect(const net::SocketAddress& address, const Poco::Timespan& timeout) {
  try {
    StreamSocketImpl::connect(address, deadline.Left(timeout));
  } catch (const Poco::TimeoutException&) {
    deadline.Left();
    throw;
  }
}

int DeadlineSocketImpl::receiveBytes(void* buffer, int length, int flags) {
  SocketImpl::setReceiveTimeout(deadline.Left(receive_cap_));
  try {
    return StreamSocketImpl::receiveBytes(buffer, length, flags);
  } catch (const Poco::TimeoutException&) {
    // Names the deadline when that is what ran out.
    deadline.Left();
    throw;
  }
}

int DeadlineSocketImpl::sendBytes(const void* buffer, int length, int flags) {
  SocketImpl::setSendTimeout(deadline.Left(send_cap_));
  try {
    return StreamSocketImpl::sendBytes(buffer, length, flags);
  } catch (const Poco::TimeoutException&) {
    deadline.Left();
    throw;
  }
}

void DeadlineSocketImpl::setReceiveTimeout(const Poco::Timespan& timeout) {
  receive_cap_ = timeout;
  SocketImpl::setReceiveTimeout(timeout);
}

void DeadlineSocketImpl::setSendTimeout(const Poco::Timespan& timeout) {
  send_cap_ = timeout;
  SocketImpl::setSendTimeout(timeout);
}

DeadlineSecureSocketImpl::DeadlineSecureSocketImpl(net::Context::Ptr context)
    : DeadlineSecureSocketImpl(new net::StreamSocketImpl, context) {}

DeadlineSecureSocketImpl::DeadlineSecureSocketImpl(net::StreamSocketImpl* tcp, net::Context::Ptr context)
    : SecureStreamSocketImpl(tcp, context), tcp_(tcp) {}

void DeadlineSecureSocketImpl::connect(const net::SocketAddress& address, const Poco::Timespan& timeout) {
  // The handshake then runs inside the first send, under Retry.
  setLazyHandshake(true);
  try {
    SecureStreamSocketImpl::connect(address, deadline.Left(timeout));
  } catch (const Poco::TimeoutException&) {
    deadline.Left();
    throw;
  }
  tcp_->setBlocking(false);
}

int DeadlineSecureSocketImpl::receiveBytes(void* buffer, int length, int flags) {
  return Retry([&] { return SecureStreamSocketImpl::receiveBytes(buffer, length, flags); });
}

int DeadlineSecureSocketImpl::sendBytes(const void* buffer, int length, int flags) {
  return Retry([&] { return SecureStreamSocketImpl::sendBytes(buffer, length, flags); });
}

template <class Operation>
int DeadlineSecureSocketImpl::Retry(Operation operation) {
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

void DeadlineSecureSocketImpl::Wait(int mode, const Poco::Timespan& idle) {
  Poco::Timespan wait = deadline.Left(idle);
  if (wait.totalMicroseconds() == 0) wait = kLongestIdleWait;
  if (!tcp_->poll(wait, mode)) {
    deadline.Left();
    throw Poco::TimeoutException("no data within the receive time-out");
  }
}

std::unique_ptr<net::HTTPClientSession> MakeDeadlineSession(const std::string& host, Poco::UInt16 port, bool https) {
  std::unique_ptr<net::HTTPClientSession> session;
  if (https) {
    auto* impl = new DeadlineSecureSocketImpl(net::SSLManager::instance().defaultClientContext());
    session = std::make_unique<net::HTTPSClientSession>(net::SecureStreamSocket(net::StreamSocket(impl)));
  } else {
    session = std::make_unique<net::HTTPClientSession>(net::StreamSocket(new DeadlineSocketImpl));
  }
  session->setHost(host);
  session->setPort(port);
  return session;
}

void ArmDeadline(net::HTTPClientSession& session, std::chrono::steady_clock::time_point at) {
  net::SocketImpl* impl = session.socket().impl();
  if (auto* plain = dynamic_cast<DeadlineSocketImpl*>(impl)) plain->deadline.Set(at);
  if (auto* secure = dynamic_cast<DeadlineSecureSocketImpl*>(impl)) secure->deadline.Set(at);
}

}  // namespace Vintrel::UpdateManager
