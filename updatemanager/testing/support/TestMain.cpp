// Every test binary logs into a state folder of its own (XDG_STATE_HOME, or
// LOCALAPPDATA on Windows), so tests read real
// log files and never touch the user's. Each test starts as it would in a
// process of its own, whatever the tests before it did:
// - the log engine has its defaults and the log file is empty (a log that
//   outgrew its limit would otherwise be started afresh in the middle of a
//   test that reads it);
// - the once-per-process TLS set-up has not happened yet, so it trusts the
//   authorities of the test at hand.
#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <Poco/Net/SSLManager.h>

#include "download/SSLContextInitializer.h"
#include "log/Log.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {

class AsInAFreshProcess : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override {
    using Vintrel::Engine::CLog;
    const std::string path = CLog::GetInstance()->LogFilePath();
    CLog::Kill();
    boost::system::error_code ignored;
    boost::filesystem::remove(path, ignored);
    Poco::Net::SSLManager::instance().privateKeyFactoryMgr().removeFactory(Poco::Vintrel::kInitializerFactoryName);
  }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  using namespace Vintrel::Engine::Testing;
  TempDir state;
  ScopedEnv state_home("XDG_STATE_HOME", state.Path().string());
  ScopedEnv local_app_data("LOCALAPPDATA", state.Path().string());
  ScopedEnv level("UPDATER_LOG_LEVEL", std::nullopt);
  testing::UnitTest::GetInstance()->listeners().Append(new AsInAFreshProcess);
  return RUN_ALL_TESTS();
}
