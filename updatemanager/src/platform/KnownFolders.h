// The user's and the machine's well-known folders, as the operating system
// names them. Part of the platform layer: every caller above it stays free of
// system headers. Safe to call from any thread.
#pragma once

#include <optional>
#include <string>

namespace Vintrel::Engine::Platform {

enum class KnownFolder {
  Downloads,
  Profile,
  ProgramData,
  ProgramFilesX86,
  ProgramFilesX64,
};

// The folder's path, or nothing when the system cannot tell it. The folder
// itself may not exist yet.
std::optional<std::string> FindKnownFolder(KnownFolder folder);

// The updater's own folder for what it keeps between runs (the log among
// them): $XDG_STATE_HOME/updater, or the user's local application data.
std::optional<std::string> StateFolder();

// Where the log engine appends its lines, in the state folder.
std::optional<std::string> LogFilePath();

// The machine's trusted-keys file of a packaged install:
// /etc/updater/trusted-keys; nothing on Windows, where a folder of that name
// could be made by any user.
std::optional<std::string> SystemTrustedKeysFile();

}  // namespace Vintrel::Engine::Platform
