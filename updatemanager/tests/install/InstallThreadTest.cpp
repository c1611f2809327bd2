#include "install/InstallThread.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "install/Installer.h"
#include "platform/ThreadId.h"
#include "support/LogCapture.h"
#include "support/Scripts.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

namespace Vintrel::Engine {
namespace {

namespace fs = boost::filesystem;
using Testing::ReadFile;
using Testing::TempDir;
using Testing::WaitFor;
using Testing::WriteFile;

// The next finished run's installer; its carried status must be the one the
// run left behind.
Installer* NextResult(InstallThread* thread) {
  std::optional<InstallResult> result;
  WaitFor([&] { return (result = thread->PopResult()).has_value(); });
  if (!result) return nullptr;
  EXPECT_EQ(result->status, result->installer->status.load());
  return result->installer;
}

// Whether a thread of this process is blocked in the kernel (state 'S').
bool IsSleeping(std::uint64_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
}

// A run whose step raises something Install itself lets through.
class ThrowingInstaller : public Installer {
 public:
  void Install() override { throw std::runtime_error("the decompressor ran out of memory"); }
};

// Reports another installation in progress for its first `busy_runs` runs
// (exit code 1618, which a child process on this system cannot return: its
// exit status has 8 bits), then installs.
class BusyInstaller : public Installer {
 public:
  explicit BusyInstaller(int busy_runs) : busy_runs_(busy_runs) {}
  void Install() override {
    const std::lock_guard<std::mutex> lock(mutex_);
    runs_.push_back(std::chrono::steady_clock::now());
    const bool busy = static_cast<int>(runs_.size()) <= busy_runs_;
    outcome = busy ? InstallOutcome::Busy : InstallOutcome::Installed;
    if (!busy) EndRun(ProductStatus::InstallComplete);
  }
  std::vector<std::chrono::steady_clock::time_point> Runs() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return runs_;
  }

 private:
  const int busy_runs_;
  std::mutex mutex_;
  std::vector<std::chrono::steady_clock::time_point> runs_;
};

// A run whose completion the message thread answers at once by computing
// the status again, as the window does when it removes a completed
// installer: staged here right after the run published it.
class RecomputedInstaller : public Installer {
 public:
  void Install() override {
    EndRun(ProductStatus::InstallComplete);
    status = ProductStatus::UpdateNeeded;
  }
};

class InstallThreadTest : public testing::Test {
 protected:
  // The worker is stopped before the installers it may still hold go away.
  void TearDown() override { InstallThread::Kill(); }

  Installer* MakeInstaller(const std::string& path, ProductStatus status) {
    installers_.push_back(std::make_unique<Installer>());
    installers_.back()->file = path;
    installers_.back()->status = status;
    return installers_.back().get();
  }

  TempDir dir_;
  std::vector<std::unique_ptr<Installer>> installers_;
};

TEST_F(InstallThreadTest, RunsRequestsInOrderAndReturnsThemInOrder) {
  const std::string journal = dir_ / "journal";
  Installer* first = MakeInstaller(dir_ / "first.exe", ProductStatus::InstallInProgress);
  Installer* second = MakeInstaller(dir_ / "second.exe", ProductStatus::InstallInProgress);
  Testing::WriteRecordingScript(first->file.string(), 0, journal, "first");
  first->WriteConfirmFile("", "", "");
  Testing::WriteRecordingScript(second->file.string(), 4, journal, "second");
  second->WriteConfirmFile("", "", "");

  InstallThread* thread = InstallThread::GetInstance();
  ASSERT_TRUE(thread->PushRequest(first));
  ASSERT_TRUE(thread->PushRequest(second));

  EXPECT_EQ(NextResult(thread), first);
  EXPECT_EQ(NextResult(thread), second);
  EXPECT_EQ(ReadFile(journal), "first\nsecond\n");
  EXPECT_EQ(first->status, ProductStatus::InstallComplete);
  EXPECT_EQ(second->status, ProductStatus::Error);
}

// The result is what the run ended with, whatever the status became after.
TEST_F(InstallThreadTest, TheResultIsTheRunsOwnThoughTheStatusWasComputedAgain) {
  RecomputedInstaller installer;
  installer.status = ProductStatus::InstallInProgress;
  InstallThread* thread = InstallThread::GetInstance();
  ASSERT_TRUE(thread->PushRequest(&installer));
  std::optional<InstallResult> result;
  ASSERT_TRUE(WaitFor([&] { return (result = thread->PopResult()).has_value(); }));
  EXPECT_EQ(result->installer, &installer);
  EXPECT_EQ(result->status, ProductStatus::InstallComplete);
}

TEST_F(InstallThreadTest, ARunThatRaisesComesBackAsAnErrorAndTheWorkerGoesOn) {
  Testing::LogCapture log;
  ThrowingInstaller throwing;
  throwing.file = dir_ / "broken.zip";
  throwing.status = ProductStatus::InstallInProgress;
  Installer* next = MakeInstaller(dir_ / "next.exe", ProductStatus::InstallInProgress);
  Testing::WriteRecordingScript(next->file.string(), 0, dir_ / "journal", "next");
  next->WriteConfirmFile("", "", "");

  InstallThread* thread = InstallThread::GetInstance();
  ASSERT_TRUE(thread->PushRequest(&throwing));
  ASSERT_TRUE(thread->PushRequest(next));
  EXPECT_EQ(NextResult(thread), &throwing);
  EXPECT_EQ(throwing.status, ProductStatus::Error);
  EXPECT_TRUE(log.Contains("Install failed: the decompressor ran out of memory")) << log.Text();
  EXPECT_EQ(NextResult(thread), next);
  EXPECT_EQ(next->status, ProductStatus::InstallComplete);
  InstallThread::Kill();
}

// Tried again after the first of the waits, and only then.
TEST_F(InstallThreadTest, AnotherInstallationInProgressIsWaitedFor) {
  BusyInstaller installer(1);
  installer.status = ProductStatus::InstallInProgress;
  InstallThread* thread = InstallThread::GetInstance();
  ASSERT_TRUE(thread->PushRequest(&installer));
  std::optional<InstallResult> result;
  ASSERT_TRUE(WaitFor([&] { return (result = thread->PopResult()).has_value(); }, std::chrono::seconds(30)));
  EXPECT_EQ(result->status, ProductStatus::InstallComplete);
  const auto runs = installer.Runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_GE(runs[1] - runs[0], kBusyRetryWaits[0]);
}

// Stopping the worker ends its wait: the run comes back as an error, and
// the installer is not run again.
TEST_F(InstallThreadTest, KillEndsTheWaitForAnotherInstallation) {
  BusyInstaller installer(1000);
  installer.status = ProductStatus::InstallInProgress;
  ASSERT_TRUE(InstallThread::GetInstance()->PushRequest(&installer));
  ASSERT_TRUE(WaitFor([&] { return !installer.Runs().empty(); }));
  InstallThread::Kill();
  EXPECT_EQ(installer.Runs().size(), 1u);
  EXPECT_EQ(installer.status, ProductStatus::Error);
}

TEST_F(InstallThreadTest, ARequestNotInProgressComesBackUnchanged) {
  Installer* installer = MakeInstaller(dir_ / "setup.exe", ProductStatus::InstallerAvailable);
  Testing::WriteRecordingScript(installer->file.string(), 0);
  installer->WriteConfirmFile("", "", "");
  InstallThread* thread = InstallThread::GetInstance();
  ASSERT_TRUE(thread->PushRequest(installer));
  EXPECT_EQ(NextResult(thread), installer);
  EXPECT_EQ(installer->status, ProductStatus::InstallerAvailable);
  EXPECT_FALSE(fs::exists(installer->file.string() + ".args")) << "nothing was run";
}

TEST_F(InstallThreadTest, ADamagedArchiveComesBackAsError) {
  // The decompressor raises on damaged headers; the run still comes back.
  Installer* installer = MakeInstaller(dir_ / "package.zip", ProductStatus::InstallInProgress);
  WriteFile(installer->file.string(), "PK\x03\x04 not really");
  installer->WriteConfirmFile("", "", "");
  InstallThread* thread = InstallThread::GetInstance();
  ASSERT_TRUE(thread->PushRequest(installer));
  EXPECT_EQ(NextResult(thread), installer);
  EXPECT_EQ(installer->status, ProductStatus::Error);
}

TEST_F(InstallThreadTest, KillWaitsForTheRunningInstallerAndDropsTheRest) {
  Installer* running = MakeInstaller(dir_ / "running.exe", ProductStatus::InstallInProgress);
  Installer* queued = MakeInstaller(dir_ / "queued.exe", ProductStatus::InstallInProgress);
  Testing::WriteBlockingScript(running->file.string());
  running->WriteConfirmFile("", "", "");
  Testing::WriteRecordingScript(queued->file.string(), 0);
  queued->WriteConfirmFile("", "", "");
  const std::string started = running->file.string() + ".started";

  InstallThread* thread = InstallThread::GetInstance();
  ASSERT_TRUE(thread->PushRequest(running));
  ASSERT_TRUE(WaitFor([&] { return fs::exists(started); }));
  ASSERT_TRUE(thread->PushRequest(queued));

  std::atomic<std::uint64_t> killer_tid{0};
  std::atomic<bool> killed{false};
  std::thread killer([&] {
    killer_tid = Platform::CurrentThreadId();
    InstallThread::Kill();
    killed = true;
  });
  // Once the killer blocks, the stop flag is set and it is waiting to join.
  ASSERT_TRUE(WaitFor([&] { return killer_tid != 0 && IsSleeping(killer_tid); }));
  EXPECT_FALSE(killed);
  WriteFile(running->file.string() + ".release", "");
  killer.join();

  EXPECT_TRUE(fs::exists(running->file.string() + ".finished")) << "Kill returned before the installer ended";
  EXPECT_EQ(running->status, ProductStatus::InstallComplete);
  EXPECT_FALSE(fs::exists(queued->file.string() + ".args")) << "the queued request ran";
  EXPECT_EQ(queued->status, ProductStatus::InstallInProgress);
}

TEST_F(InstallThreadTest, TheThirtyThirdWaitingRequestIsDropped) {
  Installer* running = MakeInstaller(dir_ / "running.exe", ProductStatus::InstallInProgress);
  Testing::WriteBlockingScript(running->file.string());
  running->WriteConfirmFile("", "", "");
  InstallThread* thread = InstallThread::GetInstance();
  ASSERT_TRUE(thread->PushRequest(running));
  ASSERT_TRUE(WaitFor([&] { return fs::exists(running->file.string() + ".started"); }));

  std::vector<Installer*> waiting;
  for (int i = 0; i < 33; ++i) waiting.push_back(MakeInstaller(dir_ / "idle.exe", ProductStatus::UpToDate));
  for (int i = 0; i < 32; ++i) EXPECT_TRUE(thread->PushRequest(waiting[i])) << i;
  EXPECT_FALSE(thread->PushRequest(waiting[32]));

  WriteFile(running->file.string() + ".release", "");
  EXPECT_EQ(NextResult(thread), running);
  // The result queue holds 32 too; these always fit behind the first.
  for (int i = 0; i < 31; ++i) EXPECT_EQ(NextResult(thread), waiting[i]) << i;
}

}  // namespace
}  // namespace Vintrel::Engine
