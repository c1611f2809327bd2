/*
 * Checks how KnownFolderPath and LogFilePath turn environment variables and the user-dirs.dirs
 * file into paths. Each table row is played out in a fresh temporary folder that serves as the
 * root of HOME and of the XDG settings, so the account running the test has no influence on the
 * result. Rows write that folder as a marker, which is replaced by the real path just before use.
 * For downloads the order is the variable, then user-dirs.dirs, then Downloads under HOME, and
 * relative values are passed over.
 */
#include "foundation/KnownFolderPath.h"

#include <gtest/gtest.h>

#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace Vintrel::Engine {
namespace {

using Testing::ScopedEnv;
using Testing::TempDir;
using Testing::WriteFile;

struct FolderCase {
  const char* name;
  // nullopt means the variable is not set, which is kept apart from an empty value.
  std::optional<std::string> xdg_download_dir;  // "<tmp>" stands for the test folder
  std::optional<std::string> xdg_config_home;
  std::optional<std::string> user_dirs;  // written to <config>/user-dirs.dirs
  KnownFolder folder;
  std::string expected;
};

// The search restarts at the beginning after each replacement, so `tmp` must not contain the
// marker itself or the loop would not end.
std::string Expand(std::string text, const std::string& tmp) {
  const std::string marker = "<tmp>";
  for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker)) text.replace(at, marker.size(), tmp);
  return text;
}

TEST(KnownFolderPath, ResolvesUnderHomeAndXdgSettings) {
  const FolderCase cases[] = {
      {"no settings", std::nullopt, std::nullopt, std::nullopt, KnownFolder::Downloads, "<tmp>/home/Downloads"},
      {"download variable", "<tmp>/dl", std::nullopt, std::nullopt, KnownFolder::Downloads, "<tmp>/dl"},
      {"relative download variable ignored", "dl", std::nullopt, std::nullopt, KnownFolder::Downloads,
       "<tmp>/home/Downloads"},
      {"user-dirs under $HOME", std::nullopt, std::nullopt,
       "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n",
       KnownFolder::Downloads, "<tmp>/home/Fetched"},
      {"user-dirs absolute in XDG_CONFIG_HOME", std::nullopt, "<tmp>/cfg", "XDG_DOWNLOAD_DIR=\"<tmp>/abs\"\n",
       KnownFolder::Downloads, "<tmp>/abs"},
      {"user-dirs relative value ignored", std::nullopt, std::nullopt, "XDG_DOWNLOAD_DIR=\"Fetched\"\n",
       KnownFolder::Downloads, "<tmp>/home/Downloads"},
      {"user-dirs commented out", std::nullopt, std::nullopt, "#XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n",
       KnownFolder::Downloads, "<tmp>/home/Downloads"},
      {"variable wins over user-dirs", "<tmp>/dl", std::nullopt, "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n",
       KnownFolder::Downloads, "<tmp>/dl"},
      {"profile", std::nullopt, std::nullopt, std::nullopt, KnownFolder::Profile, "<tmp>/home"},
      {"program data", std::nullopt, std::nullopt, std::nullopt, KnownFolder::ProgramData, "/var/lib"},
      {"program files x86", std::nullopt, std::nullopt, std::nullopt, KnownFolder::ProgramFilesX86, "/opt"},
      {"program files x64", std::nullopt, std::nullopt, std::nullopt, KnownFolder::ProgramFilesX64, "/opt"},
  };
  for (const auto& c : cases) {
    // Declared before the ScopedEnv objects, so it is destroyed after them and the folder outlives
    // the variables that point into it.
    TempDir tmp;
    const std::string root = tmp.Path().string();
    auto expand = [&](const std::optional<std::string>& value) {
      return value ? std::optional<std::string>(Expand(*value, root)) : std::nullopt;
    };
    ScopedEnv home("HOME", root + "/home");
    ScopedEnv download("XDG_DOWNLOAD_DIR", expand(c.xdg_download_dir));
    ScopedEnv config("XDG_CONFIG_HOME", expand(c.xdg_config_home));
    if (c.user_dirs) {
      // The file goes where the lookup should find it: <tmp>/cfg for the row that sets
      // XDG_CONFIG_HOME, <tmp>/home/.config for the others.
      const std::string config_dir = c.xdg_config_home ? *expand(c.xdg_config_home) : root + "/home/.config";
      WriteFile(config_dir + "/user-dirs.dirs", Expand(*c.user_dirs, root));
    }
    // A call that returned true without setting the path would leave this text and fail the
    // comparison.
    std::string path = "untouched";
    EXPECT_TRUE(KnownFolderPath(c.folder, path)) << c.name;
    EXPECT_EQ(path, Expand(c.expected, root)) << c.name;
  }
}

TEST(KnownFolderPath, ProfileFallsBackToThePasswordEntry) {
  ScopedEnv home("HOME", std::nullopt);
  std::string path;
  ASSERT_TRUE(KnownFolderPath(KnownFolder::Profile, path));
  // The folder depends on the account running the test, so only its being absolute is checked.
  EXPECT_EQ(path.front(), '/');
}

TEST(LogFilePath, LivesInTheStateFolder) {
  TempDir tmp;
  const std::string root = tmp.Path().string();
  ScopedEnv home("HOME", root);
  {
    // The inner scope ends this setting before the same variable is changed again below.
    ScopedEnv state("XDG_STATE_HOME", root + "/state");
    EXPECT_EQ(Platform::LogFilePath(), root + "/state/updater/updater.log");
  }
  // Without XDG_STATE_HOME the log falls back to .local/state under HOME.
  ScopedEnv state("XDG_STATE_HOME", std::nullopt);
  EXPECT_EQ(Platform::LogFilePath(), root + "/.local/state/updater/updater.log");
}

}  // namespace
}  // namespace Vintrel::Engine
