// InstallThread: the process-wide worker that runs installations one at a
// time, so the update manager's thread never waits for an installer. The
// manager (one thread) pushes installers in "install in progress" into the
// request queue and pops finished ones from the result queue; the worker is
// the other side of both. The installers belong to the manager's records,
// which outlive this object. An idle worker sleeps until a request arrives,
// and looks at the queue at least every 500 ms whatever happens.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <boost/lockfree/spsc_queue.hpp>

#include "foundation/ProductStatus.h"
#include "log/Singleton.h"

namespace Vintrel::Engine {

class Installer;

// How many requests, and results, the queues hold.
constexpr std::size_t kInstallQueueCapacity = 32;

// A finished run. The status is the run's own outcome, kept apart from the
// installer's status, which the manager may recompute before it collects
// the result.
struct InstallResult {
  Installer* installer = nullptr;
  ProductStatus status = ProductStatus::Unknown;
};

class InstallThread : public CSingleton<InstallThread> {
 public:
  // Starts the worker.
  InstallThread();
  // Lets a running installation finish, drops queued requests, joins.
  ~InstallThread() override;
  InstallThread(const InstallThread&) = delete;
  InstallThread& operator=(const InstallThread&) = delete;

  // Manager side. A full queue drops the installer: false, and it never runs.
  bool PushRequest(Installer* installer);
  // Manager side. The next finished run, if any.
  std::optional<InstallResult> PopResult();

 private:
  void Run();
  // Runs the installer, again after each of kBusyRetryWaits while it
  // reports another installation in progress.
  void RunOne(Installer& installer);
  // Waits `wait`, or less when the worker is being stopped: false then.
  bool Pause(std::chrono::seconds wait);

  // Wakes the idle worker early; guards nothing else.
  void Wake();

  std::atomic<bool> stop_{false};
  std::mutex wake_mutex_;
  std::condition_variable wake_;
  // One producer and one consumer each, without a lock.
  boost::lockfree::spsc_queue<Installer*, boost::lockfree::capacity<kInstallQueueCapacity>> requests_;
  boost::lockfree::spsc_queue<InstallResult, boost::lockfree::capacity<kInstallQueueCapacity>> results_;
  std::thread worker_;
};

}  // namespace Vintrel::Engine
