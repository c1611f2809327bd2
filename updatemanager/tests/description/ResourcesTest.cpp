/*
 * Checks how Resources turns an optional ProgramData folder and a module path into the two values
 * it hands out, and how the path helper treats drive letters. The table test builds Resources from
 * explicit values, while the singleton test describes the running process and so depends on the
 * machine and on the name of the test binary. Log lines are part of the result: the description
 * category is set to debug first, then the captured messages are compared whole and in order.
 */
#include "description/Resources.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "log/Log.h"
#include "log/ModulePath.h"
#include "support/LogCapture.h"
#include "support/ScopedThreshold.h"

namespace Vintrel::Engine {
namespace {

using Messages = std::vector<std::string>;

TEST(Resources, WorksOutProgramDataAndProductName) {
  const struct {
    // A missing value adds a "not found" line; a value of nothing but separators also ends empty,
    // yet without that line.
    std::optional<std::string> program_data;
    std::string module;
    std::string program_data_path;
    std::string product_name;
    Messages log;
  } cases[] = {
      {"C:\\ProgramData\\", "c:\\Tools\\app.beta.exe", "C:\\ProgramData", "app.beta",
       {"[CONF] ProgramData Path : C:\\ProgramData\\", "[CONF] GetDyLibFullPath filename:C:\\Tools\\app.beta.exe",
        "[CONF] productname:app.beta"}},
      {std::nullopt, "C:\\bin\\updater", "", "updater",
       {"[CONF] ProgramData Path : ", "[CONF] ProgramData not found - Path : ",
        "[CONF] GetDyLibFullPath filename:C:\\bin\\updater", "[CONF] productname:updater"}},
      {"\\\\//", "", "", "",
       {"[CONF] ProgramData Path : \\\\//", "[CONF] GetDyLibFullPath filename:",
        "[CONF] DyLibFullPath not found - Path : "}},
      {"/var/lib/", "/home/u.x/bin/updater", "/var/lib", "updater",
       {"[CONF] ProgramData Path : /var/lib/", "[CONF] GetDyLibFullPath filename:/home/u.x/bin/updater",
        "[CONF] productname:updater"}},
      {"/var/lib", "/opt/tools/app.beta", "/var/lib", "app",
       {"[CONF] ProgramData Path : /var/lib", "[CONF] GetDyLibFullPath filename:/opt/tools/app.beta",
        "[CONF] productname:app"}},
  };
  Testing::ScopedThreshold debug(kCategoryDescription, kLogDebug);
  for (const auto& c : cases) {
    Testing::LogCapture capture;
    Resources resources(c.program_data, c.module);
    EXPECT_EQ(resources.ProgramDataPath(), c.program_data_path) << c.module;
    EXPECT_EQ(resources.ProductName(), c.product_name) << c.module;
    EXPECT_EQ(capture.Messages(), c.log) << c.module;
  }
}

TEST(Resources, EachReadOfTheEmptyResourcesFolderIsNotedAtDebugLevel) {
  Resources resources(std::string("/var/lib"), "/bin/app");
  Testing::ScopedThreshold debug(kCategoryDescription, kLogDebug);
  Testing::LogCapture capture;
  EXPECT_EQ(resources.GetResourcesFolder(), "");
  EXPECT_EQ(resources.GetResourcesFolder(), "");
  // Two reads give two lines, so the note must not be limited to the first read.
  EXPECT_EQ(capture.Messages(), (Messages{"Resources Folder not yet defined", "Resources Folder not yet defined"}));
  EXPECT_NE(capture.Text().find("| description     | debug  | Resources Folder not yet defined"), std::string::npos);
}

TEST(Resources, TheSingletonDescribesThisProcess) {
  const Resources* resources = Resources::GetInstance();
  EXPECT_EQ(resources, Resources::GetInstance());
  EXPECT_EQ(resources->ProgramDataPath(), "/var/lib");
  // The product name is the executable's file name, so renaming the test target breaks this.
  EXPECT_EQ(resources->ProductName(), "description_tests");

  const std::string module = GetDyLibFullPath();
  ASSERT_FALSE(module.empty());
  EXPECT_EQ(module.front(), '/');
  EXPECT_EQ(access(module.c_str(), X_OK), 0) << module;
}

// The letter changes only when it starts the path and a colon and a separator follow, so
// c:relative and a bare c: stay as they are.
TEST(ModulePath, UpperCasesOnlyADriveLetter) {
  const std::pair<std::string, std::string> cases[] = {
      {"c:\\Tools\\app.exe", "C:\\Tools\\app.exe"}, {"d:/data/x", "D:/data/x"}, {"C:\\already", "C:\\already"},
      {"c:relative", "c:relative"},                 {"/c:/x", "/c:/x"},         {"c:", "c:"},
      {"", ""},                                     {"/usr/bin/app", "/usr/bin/app"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(WithUpperCaseDriveLetter(path), expected) << path;
}

}  // namespace
}  // namespace Vintrel::Engine
