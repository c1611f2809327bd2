// Why a request brought no usable answer, in terms the people who must act
// on it can use: support staff look for a missing release only when the
// server said there is none, and for a network fault when it could not be
// reached at all.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace Vintrel::Engine {

enum class TransferFailure {
  None = 0,
  // No connection to the server: refused, no such host, no route.
  Unreachable,
  // The server did not answer within the deadline.
  TimedOut,
  // The server's certificate failed the check.
  Certificate,
  // The proxy could not be reached, or refused the request or the tunnel.
  Proxy,
  // The server answered with a status other than success.
  Status,
  // The answer came but could not be used (not JSON, too large).
  BadReply,
  // The server's address makes no URL: nothing was asked.
  BadAddress,
};

struct TransferFault {
  TransferFailure kind = TransferFailure::None;
  // What failed, in the words of the library that saw it ("Connection
  // refused", OpenSSL's reason); empty when there is nothing to add.
  std::string detail;
  // The HTTP status, for Status.
  int status = 0;
  // How long a busy server (503 or 429) asked to be left alone, when its
  // "Retry-After" said.
  std::optional<std::chrono::seconds> retry_after = std::nullopt;
  // The proxy as "host:port" and the setting that named it (a variable's
  // name, or the system's settings), when the transfer went through one.
  std::string proxy;
  std::string proxy_source;
};

// The kind as one short phrase, for the log and embedding programs.
std::string FailureText(TransferFailure kind);

// Whether the server itself said it has nothing at the address (404): of a
// resources request, that it knows no release of the product.
bool SaysNotFound(const TransferFault& fault);

}  // namespace Vintrel::Engine
