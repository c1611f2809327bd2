/*
 * Checks that CTiming logs its label and elapsed time when its scope ends, in milliseconds or
 * microseconds by its second argument, and that the text of a CException includes the place given
 * to it. The timing lines are logged at notice, so they appear only where the category's threshold
 * is lowered from its default.
 */
#include "log/Timing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "log/Exception.h"
#include "log/Log.h"
#include "support/LogCapture.h"
#include "support/ScopedThreshold.h"

namespace Vintrel::Engine {
namespace {

TEST(Timing, LogsLabelElapsedAndUnitAtNotice) {
  Testing::ScopedThreshold notice(kCategoryTiming, kLogNotice);
  Testing::LogCapture capture;
  { CTiming timing("ProcessProductInfo", true); }
  { CTiming timing("Download /tmp/file.exe", false); }

  const auto messages = capture.Messages();
  ASSERT_EQ(messages.size(), 2u) << capture.Text();
  // Allows one to three digits, so a block that took a second or more would fail here.
  EXPECT_TRUE(std::regex_match(messages[0], std::regex("ProcessProductInfo : [0-9]{1,3} ms"))) << messages[0];
  EXPECT_TRUE(std::regex_match(messages[1], std::regex("Download /tmp/file.exe : [0-9]+ micros"))) << messages[1];
  EXPECT_NE(capture.Text().find("| timing          | notice | "), std::string::npos);
}

TEST(Timing, SilentAtTheDefaultThreshold) {
  Testing::LogCapture capture;
  { CTiming timing("quiet", true); }
  EXPECT_EQ(capture.Text(), "");
}

TEST(Timing, ElapsedCountsUpToEachCallInItsUnit) {
  CTiming millis("ms", true);
  CTiming micros("micros", false);
  EXPECT_EQ(millis.Unit(), "ms");
  EXPECT_EQ(micros.Unit(), "micros");
  const auto first = millis.Elapsed();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const auto second = millis.Elapsed();
  const auto in_micros = micros.Elapsed();
  // Leaves one millisecond of slack below the 30 slept.
  EXPECT_GE(second - first, 29);
  EXPECT_GE(in_micros, 29000);
  // The + 1 covers the fraction that whole milliseconds cannot show: with second at 30, the bound
  // is 31000 microseconds.
  EXPECT_LT(in_micros, 1000 * (second + 1));
}

TEST(Exception, WhatNamesTheRaisingPlace) {
  // Text and place are joined as given: an empty text leaves just the bracket, and a zero or
  // negative line number is printed unchanged.
  const struct {
    std::string text;
    const char* file;
    int line;
    std::string what;
  } cases[] = {
      {"Unknown macro <x>", "Scanner", 180, "Unknown macro <x>(Scanner::Line 180)"},
      {"", "Installer.cpp", 0, "(Installer.cpp::Line 0)"},
      {"negative", "f", -3, "negative(f::Line -3)"},
  };
  for (const auto& c : cases) {
    try {
      throw CException(c.text, c.file, c.line);
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.what);
    }
  }
}

}  // namespace
}  // namespace Vintrel::Engine
