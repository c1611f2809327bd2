#include "install/InstallThread.h"

#include <chrono>

#include "install/Installer.h"
#include "log/Log.h"

namespace Vintrel::UpdateManager {
namespace {

constexpr auto kIdleSleep = std::chrono::milliseconds(500);

}  // namespace

InstallThread::InstallThread() : worker_([this] { Run(); }) {}

InstallThread::~InstallThread() {
  stop_.store(true);
  if (worker_.joinable()) worker_.join();
}

bool InstallThread::PushRequest(Installer* installer) { return requests_.Push(installer); }

std::optional<InstallResult> InstallThread::PopResult() {
  InstallResult result;
  if (!results_.Pop(result)) return std::nullopt;
  return result;
}

void InstallThread::Run() {
  UPDATER_LOG(kCategoryInstall, kLogInfo, "Start install thread");
  while (!stop_.load()) {
    Installer* installer = nullptr;
    while (!stop_.load() && requests_.Pop(installer)) {
      if (installer == nullptr) continue;
      if (installer->status == ProductStatus::InstallInProgress) RunOne(*installer);
      results_.Push(InstallResult{installer, installer->status});
    }
    if (!stop_.load()) std::this_thread::sleep_for(kIdleSleep);
  }
}

// Nothing may leave the worker: a failure ends this run with "error" and the
// installer still goes back to the manager.
void InstallThread::RunOne(Installer& installer) {
  try {
    installer.Install();
  } catch (const std::exception& e) {
    UPDATER_LOG(kCategoryInstall, kLogError, "Install failed: " << e.what());
    installer.status = ProductStatus::Error;
  } catch (...) {
    UPDATER_LOG(kCategoryInstall, kLogError, "Install failed with an unknown error");
    installer.status = ProductStatus::Error;
  }
}

}  // namespace Vintrel::UpdateManager
