/*
 * Turns a failure value into a fixed English phrase through one switch, with no state and no
 * allocation.
 */
#include <updatemanager/Failure.h>

namespace Vintrel::Updates {

// The switch has no default, so a compiler that warns about missing cases can point at an
// enumerator added without a phrase. A value outside the enumeration, such as a cast 99, falls
// through to the last line.
const char* FailureText(Failure failure) {
  switch (failure) {
    case Failure::None:
      return "none";
    case Failure::Unreachable:
      return "unreachable";
    case Failure::TimedOut:
      return "timed out";
    case Failure::Certificate:
      return "certificate refused";
    case Failure::Proxy:
      return "proxy failed";
    case Failure::ServerRefused:
      return "server refused";
    case Failure::BadReply:
      return "bad reply";
    case Failure::BadAddress:
      return "bad address";
    case Failure::NoSuchProduct:
      return "no such product";
    case Failure::UnsupportedSystem:
      return "unsupported system";
    case Failure::Unverified:
      return "unverified";
    case Failure::Expired:
      return "expired";
    case Failure::TooSlow:
      return "too slow";
    case Failure::Busy:
      return "server busy";
    case Failure::NoSpace:
      return "no space";
    case Failure::FileError:
      return "file error";
    case Failure::InstallFailed:
      return "install failed";
  }
  return "none";
}

}  // namespace Vintrel::Updates
