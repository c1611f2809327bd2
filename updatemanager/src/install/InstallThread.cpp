#include "install/InstallThread.h"

#include <chrono>

#include "install/Installer.h"
#include "log/Log.h"

namespace Vintrel::Engine {
namespace {

// The longest a request waits for an idle worker, should a wake-up be missed.
constexpr auto kIdleSleep = std::chrono::milliseconds(500);

}  // namespace

InstallThread::InstallThread() : worker_([this] { Run(); }) {}

InstallThread::~InstallThread() {
  stop_.store(true);
  Wake();
  if (worker_.joinable()) worker_.join();
}

bool InstallThread::PushRequest(Installer* installer) {
  if (!requests_.push(installer)) return false;
  Wake();
  return true;
}

void InstallThread::Wake() {
  // Taking the lock after the request is queued means the worker either
  // saw the request before it slept or is asleep and gets the signal.
  { const std::lock_guard<std::mutex> lock(wake_mutex_); }
  wake_.notify_one();
}

std::optional<InstallResult> InstallThread::PopResult() {
  InstallResult result;
  if (!results_.pop(result)) return std::nullopt;
  return result;
}

void InstallThread::Run() {
  UPDATER_LOG(kCategoryInstall, kLogInfo, "Start install thread");
  while (!stop_.load()) {
    Installer* installer = nullptr;
    while (!stop_.load() && requests_.pop(installer)) {
      if (installer == nullptr) continue;
      if (installer->status == ProductStatus::InstallInProgress) {
        installer->run_status = ProductStatus::InstallInProgress;
        RunOne(*installer);
        results_.push(InstallResult{installer, installer->run_status});
      } else {
        results_.push(InstallResult{installer, installer->status});
      }
    }
    std::unique_lock<std::mutex> lock(wake_mutex_);
    wake_.wait_for(lock, kIdleSleep, [this] { return stop_.load() || requests_.read_available() > 0; });
  }
}

bool InstallThread::Pause(std::chrono::seconds wait) {
  std::unique_lock<std::mutex> lock(wake_mutex_);
  return !wake_.wait_for(lock, wait, [this] { return stop_.load(); });
}

// Nothing may leave the worker: a failure ends this run with "error" and the
// installer still goes back to the manager.
void InstallThread::RunOne(Installer& installer) {
  try {
    installer.Install();
    // Another installation in progress usually ends within minutes.
    for (const auto wait : kBusyRetryWaits) {
      if (installer.outcome != InstallOutcome::Busy) break;
      UPDATER_LOG(kCategoryInstall, kLogNotice,
                  "Another installation is in progress: trying again in " << wait.count() << " s");
      if (!Pause(wait)) break;
      installer.Install();
    }
    if (installer.outcome == InstallOutcome::Busy) {
      UPDATER_LOG(kCategoryInstall, kLogError, "Install failed: another installation is still in progress");
      installer.EndRun(ProductStatus::Error);
    }
  } catch (const std::exception& e) {
    UPDATER_LOG(kCategoryInstall, kLogError, "Install failed: " << e.what());
    installer.outcome = InstallOutcome::Failed;
    installer.EndRun(ProductStatus::Error);
  } catch (...) {
    UPDATER_LOG(kCategoryInstall, kLogError, "Install failed with an unknown error");
    installer.outcome = InstallOutcome::Failed;
    installer.EndRun(ProductStatus::Error);
  }
}

}  // namespace Vintrel::Engine
