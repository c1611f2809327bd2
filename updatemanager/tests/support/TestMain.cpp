// Every test binary logs into a state folder of its own, with the default
// thresholds, so tests read real log files and never touch the user's.
#include <gtest/gtest.h>

#include "support/ScopedEnv.h"
#include "support/TempDir.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  using namespace Vintrel::UpdateManager::Testing;
  TempDir state;
  ScopedEnv state_home("XDG_STATE_HOME", state.Path().string());
  ScopedEnv level("UPDATER_LOG_LEVEL", std::nullopt);
  return RUN_ALL_TESTS();
}
