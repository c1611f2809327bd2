// Sockets that end a whole HTTP exchange at a deadline. POCO's time-outs
// apply to each receive call, so a server that trickles its reply one byte
// at a time would keep a request alive for ever; these sockets cap every
// wait at the time left before the deadline and raise Poco::TimeoutException
// once it has passed. No thread is involved: each blocking call is bounded.
#pragma once

#include <Poco/AutoPtr.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/SecureStreamSocketImpl.h>
#include <Poco/Net/StreamSocketImpl.h>
#include <Poco/Timespan.h>

#include <chrono>
#include <memory>
#include <string>

namespace Vintrel::UpdateManager {

class Deadline {
 public:
  void Set(std::chrono::steady_clock::time_point at);
  // The time left, at most `cap` (0: no cap); throws Poco::TimeoutException
  // once the deadline has passed.
  Poco::Timespan Left(const Poco::Timespan& cap = 0) const;

 private:
  std::chrono::steady_clock::time_point at_{};
  bool armed_ = false;
};

// A client session for `host` and `port` over plain TCP or TLS (with the
// default client context) whose exchanges all end at one deadline, armed
// with ArmDeadline before each request.
std::unique_ptr<Poco::Net::HTTPClientSession> MakeDeadlineSession(const std::string& host, Poco::UInt16 port,
                                                                  bool https);
void ArmDeadline(Poco::Net::HTTPClientSession& session, std::chrono::steady_clock::time_point at);

// Plain TCP: each receive and send waits at most for the time left.
class DeadlineSocketImpl : public Poco::Net::StreamSocketImpl {
 public:
  using StreamSocketImpl::connect;
  using StreamSocketImpl::receiveBytes;
  using StreamSocketImpl::sendBytes;

  void connect(const Poco::Net::SocketAddress& address, const Poco::Timespan& timeout) override;
  int receiveBytes(void* buffer, int length, int flags = 0) override;
  int sendBytes(const void* buffer, int length, int flags = 0) override;
  // The session's own time-outs stay in force as a cap.
  void setReceiveTimeout(const Poco::Timespan& timeout) override;
  Poco::Timespan getReceiveTimeout() override { return receive_cap_; }
  void setSendTimeout(const Poco::Timespan& timeout) override;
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
class DeadlineSecureSocketImpl : public Poco::Net::SecureStreamSocketImpl {
 public:
  explicit DeadlineSecureSocketImpl(Poco::Net::Context::Ptr context);
  using SecureStreamSocketImpl::connect;
  using SecureStreamSocketImpl::receiveBytes;
  using SecureStreamSocketImpl::sendBytes;

  void connect(const Poco::Net::SocketAddress& address, const Poco::Timespan& timeout) override;
  int receiveBytes(void* buffer, int length, int flags = 0) override;
  int sendBytes(const void* buffer, int length, int flags = 0) override;

  Deadline deadline;

 private:
  DeadlineSecureSocketImpl(Poco::Net::StreamSocketImpl* tcp, Poco::Net::Context::Ptr context);
  template <class Operation>
  int Retry(Operation operation);
  void Wait(int mode, const Poco::Timespan& idle);

  // The base takes a reference of its own; this one keeps the socket
  // reachable for the non-blocking switch and the polls.
  Poco::AutoPtr<Poco::Net::StreamSocketImpl> tcp_;
};

}  // namespace Vintrel::UpdateManager
