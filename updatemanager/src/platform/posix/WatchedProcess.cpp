#include "platform/WatchedProcess.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

namespace Vintrel::Engine::Platform {

namespace {

// The short name the kernel keeps (a script's own name, not its
// interpreter's).
std::string ProgramName(std::int64_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

}  // namespace

std::unique_ptr<WatchedProcess> WatchedProcess::Open(std::int64_t pid) {
  if (pid <= 0 || pid == getpid()) return nullptr;
  std::intptr_t handle = -1;
#ifdef SYS_pidfd_open
  // A pidfd keeps watching the process it was opened for, whatever gets
  // its number later.
  const long fd = syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
  if (fd < 0 && errno == ESRCH) return nullptr;
  handle = fd;
#endif
  if (handle < 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return nullptr;
  return std::unique_ptr<WatchedProcess>(new WatchedProcess(pid, handle, ProgramName(pid)));
}

WatchedProcess::WatchedProcess(std::int64_t pid, std::intptr_t handle, std::string name)
    : pid_(pid), handle_(handle), name_(std::move(name)) {}

WatchedProcess::~WatchedProcess() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
}

bool WatchedProcess::Ended() {
  if (handle_ >= 0) {
    pollfd watched{static_cast<int>(handle_), POLLIN, 0};
    return poll(&watched, 1, 0) > 0;
  }
  // Kernels before 5.3: only the number can be asked.
  return kill(static_cast<pid_t>(pid_), 0) != 0 && errno == ESRCH;
}

std::int64_t ParentProcessId() { return getppid(); }

}  // namespace Vintrel::Engine::Platform
