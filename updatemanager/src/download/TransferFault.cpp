/*
 * Turns a failure's kind into fixed wording and singles out the 404 answer, each from its argument
 * alone.
 */
#include "download/TransferFault.h"

namespace Vintrel::Engine {

std::string FailureText(TransferFailure kind) {
  switch (kind) {
    case TransferFailure::Unreachable:
      return "the server could not be reached";
    case TransferFailure::TimedOut:
      return "the server did not answer in time";
    case TransferFailure::Certificate:
      return "the server's certificate failed the check";
    case TransferFailure::Proxy:
      return "the proxy failed";
    case TransferFailure::Status:
      return "the server refused the request";
    case TransferFailure::BadReply:
      return "the server's answer could not be used";
    case TransferFailure::BadAddress:
      return "the server's address makes no URL";
    case TransferFailure::None:
      break;
  }
  // Reached by None and by a number outside the enumeration.
  return "no failure";
}

// The kind is tested as well, since `status` carries meaning only for a Status failure.
bool SaysNotFound(const TransferFault& fault) { return fault.kind == TransferFailure::Status && fault.status == 404; }

}  // namespace Vintrel::Engine
