// Client sessions that end a whole HTTP exchange at a deadline. POCO's
// time-outs apply to each receive call, so a server that trickles its reply
// one byte at a time would keep a request alive for ever; the sockets of
// these sessions cap every wait at the time left before the deadline and
// raise Poco::TimeoutException once it has passed. No thread is involved:
// each blocking call is bounded.
#pragma once

#include <Poco/Net/HTTPClientSession.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Vintrel::Engine {

// A client session for `host` and `port` over plain TCP or TLS (with the
// default client context) whose exchanges all end at one deadline, armed
// with ArmDeadline before each request.
std::unique_ptr<Poco::Net::HTTPClientSession> MakeDeadlineSession(const std::string& host, Poco::UInt16 port,
                                                                  bool https);
// Sets the deadline of a session made by MakeDeadlineSession.
void ArmDeadline(Poco::Net::HTTPClientSession& session, std::chrono::steady_clock::time_point at);
// The most a response head may take, interim answers ("100 Continue", which
// the session skips by itself) included; the body read with it counts too.
constexpr std::int64_t kMaxResponseHeadBytes = 64 * 1024;

// Bounds the next response head of a session made by MakeDeadlineSession:
// it must be in by `at`, when given, and within kMaxResponseHeadBytes; a
// longer one raises Poco::Net::MessageException. EndHead lifts both.
void BoundHead(Poco::Net::HTTPClientSession& session, std::optional<std::chrono::steady_clock::time_point> at);
void EndHead(Poco::Net::HTTPClientSession& session);
// Makes every wait of a session made by MakeDeadlineSession end, within a
// fifth of a second, with Poco::TimeoutException once `keep_going` is 0.
void StopWhenCleared(Poco::Net::HTTPClientSession& session, const std::atomic<int>* keep_going);

}  // namespace Vintrel::Engine
