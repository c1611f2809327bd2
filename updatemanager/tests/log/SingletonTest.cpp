/*
 * Checks the life of singletons: the log engine through the lines it prints, and a small counting
 * type for first use from several threads. Kill destroys the instance and the next GetInstance
 * makes another, so the tests share one global object and may each restart it. A pointer taken
 * before Kill must not be used after it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "log/Log.h"

namespace Vintrel::Engine {
namespace {

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST(LogEngineLife, KillThenGetInstanceStartsAFreshEngine) {
  CLog* first = CLog::GetInstance();
  // Copied into a string now, because first dangles once Kill has run.
  const std::string name = first->Buffers().Name();
  testing::internal::CaptureStdout();
  CLog::Kill();
  CLog::GetInstance();
  const std::string out = testing::internal::GetCapturedStdout();

  const std::string expected = "LOG - STOP THREAD asked " + name + "\n" + "LOG FLUSH DONE " + name + "\n" +
                               "#### Log engine destruction.\n" + "#### Log engine initialization.\n" +
                               "LOG - START THREAD " + name + "\n";
  EXPECT_EQ(out, expected);
}

TEST(LogEngineLife, StopThreadTwicePrintsItsLinesOnce) {
  CLog* log = CLog::GetInstance();
  testing::internal::CaptureStdout();
  log->Buffers().StopThread();
  log->Buffers().StopThread();
  // Kill stops a running thread itself, as the test above shows; after an explicit stop it must
  // add no second stop or flush line.
  CLog::Kill();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(Count(out, "LOG - STOP THREAD asked "), 1u) << out;
  EXPECT_EQ(Count(out, "LOG FLUSH DONE "), 1u) << out;
  EXPECT_EQ(Count(out, "#### Log engine destruction."), 1u) << out;
}

TEST(LogEngineLife, BuffersAreNamedAfterTheExecutable) {
  const std::string name = CLog::GetInstance()->Buffers().Name();
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(name.front(), '/');
  EXPECT_EQ(name.substr(name.size() - std::string("/log_tests").size()), "/log_tests");
}

// The counters are static so that they outlast the instances they count.
struct Counted : CSingleton<Counted> {
  Counted() { ++constructed; }
  ~Counted() override { ++destroyed; }
  static inline std::atomic<int> constructed{0};
  static inline std::atomic<int> destroyed{0};
};

TEST(Singleton, ConcurrentFirstUseMakesOneInstance) {
  Counted::constructed = 0;
  Counted::destroyed = 0;
  // Holds the threads back until all are created, so that their first calls are likely to overlap.
  std::atomic<bool> go{false};
  std::vector<Counted*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] {
      while (!go.load()) {
      }
      // Each thread writes only its own element and is joined before the reads, so seen needs no
      // lock.
      seen[i] = Counted::GetInstance();
    });
  }
  go.store(true);
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(Counted::constructed.load(), 1);
  for (Counted* instance : seen) EXPECT_EQ(instance, seen[0]);

  Counted::Kill();
  // With no instance left, a second Kill must not destroy anything.
  Counted::Kill();
  EXPECT_EQ(Counted::destroyed.load(), 1);
  EXPECT_NE(Counted::GetInstance(), nullptr);
  EXPECT_EQ(Counted::constructed.load(), 2);
  Counted::Kill();
}

}  // namespace
}  // namespace Vintrel::Engine
