// Requests to stop that reach the process from outside: SIGINT, SIGTERM and
// SIGHUP, or on Windows Ctrl+C, Ctrl+Break and the closing of its console.
// Such a request must not kill the process where it stands: the download's
// last bytes would be lost with the write buffer.
#pragma once

#include <functional>
#include <memory>

namespace Vintrel::Updater::Host {

// From its construction on, a request to stop no longer ends the process:
// it is noted (see StopRequestExitCode), and the first one
// calls `stop`, on a thread of its own, while this object exists. Later
// requests are only noted. One object at a time.
class StopRequests {
 public:
  explicit StopRequests(std::function<void()> stop);
  ~StopRequests();
  StopRequests(const StopRequests&) = delete;
  StopRequests& operator=(const StopRequests&) = delete;

 private:
  struct Watch;
  std::unique_ptr<Watch> watch_;
};

// The exit code a process asked to stop ends with: 128 + the first signal's
// number (130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP), 130 on Windows;
// 0 while no request has come. Any thread.
int StopRequestExitCode();

}  // namespace Vintrel::Updater::Host
