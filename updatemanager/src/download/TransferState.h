// How one HTTP transfer stands.
#pragma once

namespace Vintrel::Engine {

enum class TransferState : int {
  // Started, body not yet at its end; also after a refused HTTP status.
  Pending = 0,
  // The body was read to its end.
  Complete = 1,
  // Cannot be continued: unreadable "Content-Range" in a 416 answer, or the
  // body broke off after the output already held all expected bytes.
  Invalid = 3,
  // The body broke off before all expected bytes came.
  Truncated = 4,
  // Connecting, sending or receiving failed, or no usable response came.
  ConnectionFailed = 5,
};

}  // namespace Vintrel::Engine
