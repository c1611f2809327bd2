#include "host/StopRequests.h"

#include <windows.h>

#include <atomic>
#include <mutex>
#include <utility>

namespace Vintrel::Updater::Host {

namespace {

// What a shell reports for a program ended by Ctrl+C.
constexpr int kStoppedExitCode = 130;

std::atomic<int> exit_code{0};
std::mutex watch_mutex;
std::function<void()> watcher;
bool called = false;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  int none = 0;
  exit_code.compare_exchange_strong(none, kStoppedExitCode);
  {
    const std::lock_guard<std::mutex> lock(watch_mutex);
    if (watcher && !called) {
      called = true;
      watcher();
    }
  }
  // Windows ends the process as soon as this returns from a console's
  // closing: it waits here until the process has stopped and exits, or
  // until Windows' few seconds are up.
  if (event == CTRL_CLOSE_EVENT) Sleep(INFINITE);
  return TRUE;
}

}  // namespace

struct StopRequests::Watch {};

// Each console event comes on a thread that Windows starts for it.
StopRequests::StopRequests(std::function<void()> stop) : watch_(std::make_unique<Watch>()) {
  {
    const std::lock_guard<std::mutex> lock(watch_mutex);
    watcher = std::move(stop);
    called = false;
  }
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

// The handler stays: a request that comes later is still noted.
StopRequests::~StopRequests() {
  const std::lock_guard<std::mutex> lock(watch_mutex);
  watcher = nullptr;
}

int StopRequestExitCode() { return exit_code.load(); }

}  // namespace Vintrel::Updater::Host
