/*
 * Lets eight threads log at once and then checks that every captured line is whole and that none
 * is missing.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "log/Log.h"
#include "support/LogCapture.h"

namespace Vintrel::Engine {
namespace {

TEST(ConcurrentLog, LinesFromManyThreadsNeverTear) {
  constexpr int kThreads = 8;
  constexpr int kLines = 400;
  const std::string padding(60, 'x');
  Testing::LogCapture capture;

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0; n < kLines; ++n) {
        UPDATER_LOG("stress_" + std::to_string(t), kLogError, "thread " << t << " line " << n << " " << padding);
      }
    });
  }
  for (auto& thread : threads) thread.join();

  // The thread number appears in both the category and the message, so a line mixed from two
  // threads shows up as a mismatch. The closing x{60} catches a cut tail.
  const std::regex whole(R"(^\[LOG\] [0-9]+ * \| [0-9]+ * \| stress_([0-9]) +\| error  \| thread ([0-9]) line ([0-9]+) x{60}$)");
  std::set<std::pair<int, int>> seen;
  std::istringstream lines(capture.Text());
  std::string line;
  while (std::getline(lines, line)) {
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(line, parts, whole)) << "torn line: " << line;
    ASSERT_EQ(parts[1].str(), parts[2].str()) << line;
    seen.emplace(std::stoi(parts[2].str()), std::stoi(parts[3].str()));
  }
  // A set of pairs, so a repeated line cannot make up for a lost one: 8 * 400 = 3200 different
  // pairs are needed.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
}

}  // namespace
}  // namespace Vintrel::Engine
