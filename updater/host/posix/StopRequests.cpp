#include "host/StopRequests.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace Vintrel::Updater::Host {

namespace {

std::atomic<int> first_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "read and written in a signal handler");

// The handler's way out to the watching thread. Never closed: a handler
// running late must not write into a descriptor that has been reused.
int wake_read = -1;
int wake_write = -1;
// Written by the watch's end, never by a signal.
constexpr unsigned char kEndOfWatch = 0;

void Note(int signal) {
  const int saved = errno;
  int none = 0;
  first_signal.compare_exchange_strong(none, signal);
  const auto byte = static_cast<unsigned char>(signal);
  // Non-blocking: when the pipe is full, a wake-up is waiting already.
  [[maybe_unused]] const ssize_t written = write(wake_write, &byte, 1);
  errno = saved;
}

bool MakeWakePipe() {
  if (wake_read >= 0) return true;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
  wake_read = ends[0];
  wake_write = ends[1];
  return true;
}

void WriteEndOfWatch() {
  const unsigned char byte = kEndOfWatch;
  while (write(wake_write, &byte, 1) != 1) {
    if (errno != EAGAIN && errno != EINTR) return;
    // A full pipe is being emptied by the watching thread.
    pollfd writable{wake_write, POLLOUT, 0};
    poll(&writable, 1, -1);
  }
}

}  // namespace

struct StopRequests::Watch {
  std::thread thread;
};

StopRequests::StopRequests(std::function<void()> stop) : watch_(std::make_unique<Watch>()) {
  // Without a pipe (no descriptor left) the signals keep their usual end.
  if (!MakeWakePipe()) return;
  watch_->thread = std::thread([stop = std::move(stop)] {
    bool called = false;
    for (;;) {
      unsigned char byte = kEndOfWatch;
      const ssize_t got = read(wake_read, &byte, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got != 1 || byte == kEndOfWatch) return;
      if (!called) {
        called = true;
        stop();
      }
    }
  });
  struct sigaction action {};
  action.sa_handler = Note;
  sigemptyset(&action.sa_mask);
  // The interrupted system calls of other threads go on.
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

// The handlers stay: a request that comes later is still noted, and the
// process still ends with its exit code.
StopRequests::~StopRequests() {
  if (!watch_->thread.joinable()) return;
  WriteEndOfWatch();
  watch_->thread.join();
}

int StopRequestExitCode() {
  const int signal = first_signal.load();
  return signal == 0 ? 0 : 128 + signal;
}

}  // namespace Vintrel::Updater::Host
