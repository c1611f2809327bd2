// Watching a process this one did not start as its child would: the
// updater's parent, which an install waits for, on whichever system the
// tests run (Wine included).
#include "platform/WatchedProcess.h"

#include <Poco/Process.h>
#include <gtest/gtest.h>

#include "log/ModulePath.h"

namespace Vintrel::Engine::Platform {
namespace {

TEST(WatchedProcessTest, TheParentIsWatchedUntilItEnds) {
  // The process that runs these tests outlives them.
  const std::int64_t parent = ParentProcessId();
  if (parent == 0) GTEST_SKIP() << "no parent known: a Windows program started from Linux under Wine has none";
  auto watched = WatchedProcess::Open(parent);
  ASSERT_TRUE(watched);
  EXPECT_EQ(watched->Pid(), parent);
  EXPECT_FALSE(watched->Name().empty());
  EXPECT_FALSE(watched->Ended());
}

TEST(WatchedProcessTest, AProcessThatEndsIsSeenToHaveEnded) {
  // This very program, asked to run no test: it ends at once.
  Poco::ProcessHandle child = Poco::Process::launch(GetDyLibFullPath(), {"--gtest_filter=NoSuchTest"});
  auto watched = WatchedProcess::Open(child.id());
  child.wait();
  // Gone already before it could be opened, or seen ending.
  if (watched) {
    EXPECT_TRUE(watched->Ended());
  }
}

TEST(WatchedProcessTest, NoneForThisProcessOrANumberNothingHas) {
  EXPECT_FALSE(WatchedProcess::Open(static_cast<std::int64_t>(Poco::Process::id())));
  EXPECT_FALSE(WatchedProcess::Open(0));
  EXPECT_FALSE(WatchedProcess::Open(-5));
  // The largest number neither system hands out.
  EXPECT_FALSE(WatchedProcess::Open(2147483646));
}

}  // namespace
}  // namespace Vintrel::Engine::Platform
