/*
 * Resolves per-user folders from environment variables and the password database, and system
 * folders from fixed paths. The XDG lookups try the variable first and build a path under the home
 * folder only when it is unset or not absolute. When a folder depends on the home folder and none
 * is found, the result is nullopt. The paths are only put together here: no folder is created or
 * checked for existence.
 */
#include "platform/KnownFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

namespace Vintrel::Engine::Platform {
namespace {

// An XDG variable counts only when it holds an absolute path.
std::optional<std::string> AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::string(value);
}

std::optional<std::string> Home() {
  if (auto home = AbsoluteEnv("HOME")) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system states no limit, and 16384 bytes are used then. The strings
  // of `entry` point into this buffer, so it must live until pw_dir is copied.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r returns 0 with `found` left null when the user has no entry, so success alone is
  // not enough.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] != '/') {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

std::optional<std::string> XdgHome(const char* variable, const char* fallback_under_home) {
  if (auto value = AbsoluteEnv(variable)) return value;
  auto home = Home();
  if (!home) return std::nullopt;
  return *home + "/" + fallback_under_home;
}

// Reads XDG_DOWNLOAD_DIR from user-dirs.dirs, where a value is a quoted
// absolute path or one starting with $HOME.
std::optional<std::string> DownloadDirFromUserDirs(const std::string& home) {
  auto config = XdgHome("XDG_CONFIG_HOME", ".config");
  if (!config) return std::nullopt;
  std::ifstream file(*config + "/user-dirs.dirs");
  const std::string key = "XDG_DOWNLOAD_DIR=";
  std::string line;
  while (std::getline(file, line)) {
    const auto start = line.find_first_not_of(" \t");
    // The key must be the first thing after the blanks, so a line commented out with # is passed
    // over.
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
    std::string value = line.substr(start + key.size());
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) {
      value.pop_back();
    }
    // The length test keeps a single quote character from counting as both the opening and the
    // closing one.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    const std::string home_prefix = "$HOME";
    // With home /home/ann, "$HOME/Load" gives /home/ann/Load and "$HOME" alone gives /home/ann.
    // "$HOMEPAGE/x" fails the slash test and, not being absolute, is skipped below.
    if (value.compare(0, home_prefix.size(), home_prefix) == 0 &&
        (value.size() == home_prefix.size() || value[home_prefix.size()] == '/')) {
      return home + value.substr(home_prefix.size());
    }
    if (!value.empty() && value[0] == '/') return value;
  }
  return std::nullopt;
}

std::optional<std::string> Downloads() {
  if (auto value = AbsoluteEnv("XDG_DOWNLOAD_DIR")) return value;
  auto home = Home();
  if (!home) return std::nullopt;
  // A missing user-dirs.dirs reads as one without lines, so it too ends in the default below.
  if (auto value = DownloadDirFromUserDirs(*home)) return value;
  return *home + "/Downloads";
}

}  // namespace

std::optional<std::string> FindKnownFolder(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::Downloads:
      return Downloads();
    case KnownFolder::Profile:
      return Home();
    case KnownFolder::ProgramData:
      return std::string("/var/lib");
    case KnownFolder::ProgramFilesX86:
    case KnownFolder::ProgramFilesX64:
      return std::string("/opt");
  }
  return std::nullopt;
}

std::optional<std::string> StateFolder() {
  auto state = XdgHome("XDG_STATE_HOME", ".local/state");
  if (!state) return std::nullopt;
  return *state + "/updater";
}

std::optional<std::string> LogFilePath() {
  const auto folder = StateFolder();
  if (!folder) return std::nullopt;
  return *folder + "/updater.log";
}

std::optional<std::string> SystemTrustedKeysFile() { return std::string("/etc/updater/trusted-keys"); }

}  // namespace Vintrel::Engine::Platform
