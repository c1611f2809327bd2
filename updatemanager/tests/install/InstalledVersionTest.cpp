// The installed-version record, in a state folder of the test's own.
#include "install/InstalledVersion.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace Vintrel::Engine {
namespace {

namespace fs = boost::filesystem;
using Testing::ScopedEnv;
using Testing::TempDir;

// A link put in the place of the state folder or of its folder of records
// would take the record wherever it points: nothing is written there.
TEST(InstalledVersion, IsNeverWrittenThroughALinkedFolder) {
  for (const std::string linked : {"updater", "updater/installed"}) {
    TempDir state;
    TempDir elsewhere;
    ScopedEnv state_home("XDG_STATE_HOME", state.Path().string());
    fs::create_directories((state.Path() / linked).parent_path());
    fs::create_directory_symlink(elsewhere.Path(), state.Path() / linked);
    std::string error;
    EXPECT_FALSE(RecordInstalledVersion("VINTREL-DEMO", "2.0", error)) << linked;
    EXPECT_EQ(error, (state.Path() / linked).string() + ": a symbolic link");
    EXPECT_TRUE(fs::is_empty(elsewhere.Path())) << linked;
    EXPECT_EQ(InstalledVersion("VINTREL-DEMO"), std::nullopt) << linked;
  }
  TempDir state;
  ScopedEnv state_home("XDG_STATE_HOME", state.Path().string());
  std::string error;
  EXPECT_TRUE(RecordInstalledVersion("VINTREL-DEMO", "2.0", error)) << error;
  EXPECT_EQ(InstalledVersion("VINTREL-DEMO").value_or(""), "2.0");
}

}  // namespace
}  // namespace Vintrel::Engine
