// Why a step of an update failed: a value every call that can fail reports
// through the product it is about, never an exception.
#pragma once

namespace Vintrel::Updates {

enum class Failure {
  None = 0,
  // No connection to the server, or the connection broke off: refused, no
  // such host, no route, a cut in the middle of a download.
  Unreachable,
  // The server did not answer within the deadline.
  TimedOut,
  // The server's certificate failed the check.
  Certificate,
  // The proxy could not be reached, or refused the request or the tunnel.
  Proxy,
  // The server answered with an HTTP error status.
  ServerRefused,
  // The server's answer could not be used (not JSON, too large, a range
  // answer that does not fit).
  BadReply,
  // The server's address, or the installer's, is not an http or https URL.
  BadAddress,
  // The server answered, and knows no release of the product.
  NoSuchProduct,
  // The latest release does not run on this system.
  UnsupportedSystem,
  // The downloaded file did not match the release's size or MD5, or no
  // trusted publisher signed it (its size and SHA-256): it never runs.
  Unverified,
  // The publisher's signed description of the release is past its date.
  Expired,
  // The transfer stayed below 1 KiB/s for a minute.
  TooSlow,
  // The server asked to be left alone for now (503 or 429); try later.
  Busy,
  // The disk has less free space than the installer needs.
  NoSpace,
  // The installer file or the folder for it could not be written.
  FileError,
  // The installer did not end in success, could not be started, or its
  // file no longer matched what was verified (then it did not run).
  InstallFailed,
};

// The failure as a short phrase ("unreachable", "no such product"); "none"
// for None.
const char* FailureText(Failure failure);

}  // namespace Vintrel::Updates
