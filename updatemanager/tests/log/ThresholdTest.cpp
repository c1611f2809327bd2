#include <gtest/gtest.h>

#include "log/Log.h"
#include "support/ScopedEnv.h"

namespace Vintrel::UpdateManager {
namespace {

TEST(Threshold, FirstUseEntersTheCategoryAtWarning) {
  CLog* log = CLog::GetInstance();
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
  } cases[] = {
      {"debug", kLogDebug}, {"0", kLogDebug},      {"notice", kLogNotice}, {"4", kLogError},
      {"error", kLogError}, {"loud", kLogWarning}, {"7", kLogWarning},     {"", kLogWarning},
  };
  for (const auto& c : cases) {
    Testing::ScopedEnv level("UPDATER_LOG_LEVEL", c.value);
    CLog::Kill();
    CLog* log = CLog::GetInstance();
    EXPECT_TRUE(log->IsEnabled("env_category", c.threshold)) << c.value;
    if (c.threshold > kLogDebug) {
      EXPECT_FALSE(log->IsEnabled("env_other", c.threshold - 1)) << c.value;
    }
    EXPECT_EQ(log->Thresholds().at("env_category"), c.threshold) << c.value;
  }
  CLog::Kill();
}

}  // namespace
}  // namespace Vintrel::UpdateManager
