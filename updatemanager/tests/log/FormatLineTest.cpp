/*
 * Checks the text of a log line column by column and that messages below the threshold cost
 * nothing. FormatLine is called directly for the layout, while the later tests write through the
 * logger and read the result back from LogCapture.
 */
#include <gtest/gtest.h>

#include <regex>

#include "log/Log.h"
#include "platform/ThreadId.h"
#include "support/LogCapture.h"

namespace Vintrel::Engine {
namespace {

struct FormatCase {
  std::string category;
  LogLevel level;
  // May hold a zero byte, which is why one case builds it with an explicit length of 14.
  std::string message;
  // The line from the category column on.
  std::string tail;
};

class FormatLineTest : public testing::TestWithParam<FormatCase> {};

// The category is padded to 15 characters and the level to 6. Longer values such as "warning" are
// not cut but push the rest to the right.
TEST_P(FormatLineTest, LaysOutTheColumns) {
  const FormatCase& c = GetParam();
  std::ostringstream message;
  message << c.message;
  const std::string line = CLog::GetInstance()->FormatLine(c.category, c.level, message);

  std::smatch parts;
  // [\s\S] is used because a dot does not match the newline that ends the line.
  const std::regex layout(R"(^\[LOG\] ([0-9]+ *) \| ([0-9]+ *) \| ([\s\S]*)$)");
  ASSERT_TRUE(std::regex_match(line, parts, layout)) << line;
  EXPECT_EQ(parts[1].length(), 6) << "elapsed milliseconds padded to 6: " << line;
  EXPECT_GE(parts[2].length(), 5) << line;
  // stoull stops at the padding after the number.
  EXPECT_EQ(std::stoull(parts[2].str()), Platform::CurrentThreadId()) << line;
  EXPECT_EQ(parts[3].str(), c.tail);
}

// Cases are named by their index, since test names may not hold the spaces and signs found in the
// data.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatLineTest,
    testing::Values(
        FormatCase{"web", kLogDebug, "m", "web             | debug  | m\n"},
        FormatCase{"web", kLogInfo, "m", "web             | info   | m\n"},
        FormatCase{"web", kLogNotice, "m", "web             | notice | m\n"},
        FormatCase{"web", kLogWarning, "m", "web             | warning | m\n"},
        FormatCase{"web", kLogError, "m", "web             | error  | m\n"},
        FormatCase{"web", kLogExcept, "m", "web             | except | m\n"},
        FormatCase{"web", kLogAssert, "m", "web             | assert | m\n"},
        FormatCase{"abcdefghijklmno", kLogInfo, "x", "abcdefghijklmno | info   | x\n"},
        FormatCase{"update_manager_long", kLogError, "m", "update_manager_long | error  | m\n"},
        // Control characters from outside cannot end a line or forge one.
        FormatCase{"update_manager", kLogError,
                   "unknown sku = A\n[LOG] 9 | 1 | update_manager | notice | Install of product 'soft/A' succeeded",
                   "update_manager  | error  | unknown sku = A\\n[LOG] 9 | 1 | update_manager | notice | Install of "
                   "product 'soft/A' succeeded\n"},
        FormatCase{"web", kLogInfo, std::string("a\rb\tc\x1b[31md\x7f\0e", 14),
                   "web             | info   | a\\rb\\tc\\x1b[31md\\x7f\\x00e\n"},
        FormatCase{"init", kLogNotice, "", "init            | notice | \n"}),
    [](const testing::TestParamInfo<FormatCase>& info) { return "Case" + std::to_string(info.index); });

int evaluations = 0;
// Counts its calls, which shows whether the logging macro evaluated its message at all.
int Evaluate() { return ++evaluations; }

TEST(LogWrite, DisabledMessagesAreNeverBuilt) {
  Testing::LogCapture capture;
  // The counter is global, so it is reset in case the test runs more than once in a process.
  evaluations = 0;
  // Under LogCapture a notice is below the threshold, so the macro must skip the whole expression,
  // side effects included.
  UPDATER_LOG("write_test", kLogNotice, "hidden " << Evaluate());
  EXPECT_EQ(evaluations, 0);
  UPDATER_LOG("write_test", kLogWarning, "shown " << Evaluate());
  EXPECT_EQ(evaluations, 1);

  const auto messages = capture.Messages();
  ASSERT_EQ(messages.size(), 1u) << capture.Text();
  EXPECT_EQ(messages[0], "shown 1");
}

// The prefix is joined to the text with nothing in between, so it has to bring its own space. The
// threshold applies to this form as well.
TEST(LogWrite, LogWithPrefixJoinsPrefixAndText) {
  Testing::LogCapture capture;
  CLog* log = CLog::GetInstance();
  log->Log("prefix_test", kLogError, "[CONF] ", "value");
  log->Log("prefix_test", kLogError, "plain");
  log->Log("prefix_test", kLogInfo, "[CONF] ", "below threshold");
  EXPECT_EQ(capture.Messages(), (std::vector<std::string>{"[CONF] value", "plain"}));
}

}  // namespace
}  // namespace Vintrel::Engine
