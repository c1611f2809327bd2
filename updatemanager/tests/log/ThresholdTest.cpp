/*
 * Checks which levels a log category lets through. A category is entered at the default threshold
 * when IsEnabled first asks about it, and SetThreshold changes that one alone. The default is
 * warning unless UPDATER_LOG_LEVEL names another level, so the environment test starts a new
 * engine for each value.
 */
#include <gtest/gtest.h>

#include "log/Log.h"
#include "support/LogCapture.h"
#include "support/ScopedEnv.h"

namespace Vintrel::Engine {
namespace {

TEST(Threshold, FirstUseEntersTheCategoryAtWarning) {
  CLog* log = CLog::GetInstance();
  // Holds only while nothing has asked this engine about first_use before.
  EXPECT_EQ(log->Thresholds().count("first_use"), 0u);
  EXPECT_FALSE(log->IsEnabled("first_use", kLogNotice));
  EXPECT_EQ(log->Thresholds().at("first_use"), kLogWarning);
  EXPECT_TRUE(log->IsEnabled("first_use", kLogWarning));
  EXPECT_TRUE(log->IsEnabled("first_use", kLogError));
}

TEST(Threshold, SetThresholdChangesOnlyThatCategory) {
  CLog* log = CLog::GetInstance();
  log->SetThreshold("chatty", kLogDebug);
  EXPECT_TRUE(log->IsEnabled("chatty", kLogDebug));
  EXPECT_FALSE(log->IsEnabled("quiet", kLogDebug));
  log->SetThreshold("chatty", kLogError);
  EXPECT_FALSE(log->IsEnabled("chatty", kLogWarning));
}

TEST(Threshold, EnvironmentSetsTheDefaultForEveryCategory) {
  const struct {
    std::string value;
    LogLevel threshold;
    bool reported;
  } cases[] = {
      {"debug", kLogDebug, false},   {"0", kLogDebug, false},  {"notice", kLogNotice, false},
      {"4", kLogError, false},       {"error", kLogError, false}, {"loud", kLogWarning, true},
      {"7", kLogWarning, true},      {"", kLogWarning, true},
  };
  for (const auto& c : cases) {
    Testing::ScopedEnv level("UPDATER_LOG_LEVEL", c.value);
    Testing::LogCapture capture;
    // The variable is set by now, as the engine takes its default, and reports a bad value, when
    // it starts.
    CLog::Kill();
    CLog* log = CLog::GetInstance();
    // A value that names no level is reported, once, when the engine starts.
    const std::string report = "| init            | warning | UPDATER_LOG_LEVEL '" + c.value + "' names no level";
    EXPECT_EQ(capture.Contains(report), c.reported) << c.value << "\n" << capture.Text();
    log->IsEnabled("env_category", kLogError);
    // First and last match coincide when the report stands once, and also when it is absent and
    // both are npos.
    EXPECT_EQ(capture.Text().find(report), capture.Text().rfind(report)) << c.value;
    EXPECT_TRUE(log->IsEnabled("env_category", c.threshold)) << c.value;
    // Debug has no level below it; for notice, the level just below must be off.
    if (c.threshold > kLogDebug) {
      EXPECT_FALSE(log->IsEnabled("env_other", c.threshold - 1)) << c.value;
    }
    EXPECT_EQ(log->Thresholds().at("env_category"), c.threshold) << c.value;
  }
  // The loop's ScopedEnv is gone here, so the next engine starts without a value from the table.
  CLog::Kill();
}

}  // namespace
}  // namespace Vintrel::Engine
