// Starting a program and waiting for it to end. Part of the platform layer.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Vintrel::Engine::Platform {

// Exit code returned when the program could not be started at all.
constexpr int kNotStarted = -1;

// Runs `program` with `arguments` (not counting the program itself), never
// through a shell, and waits without time-out until it ends. Returns its exit
// code, kNotStarted when it could not be started (with the reason in `error`
// and the system's error number in `system_error` when given), or 128 + the
// signal number when a signal ended it.
int SpawnAndWait(const std::string& program, const std::vector<std::string>& arguments, std::string* error = nullptr,
                 int* system_error = nullptr);

// A release's installer arguments, one text, as arguments for SpawnAndWait:
// on Windows the text itself, which the command line carries as written
// for the installer to split; elsewhere the words between blanks.
std::vector<std::string> SplitArguments(const std::string& text);

struct Command {
  std::string program;
  std::vector<std::string> arguments;
};

// How a Windows Installer package is installed: msiexec.exe of the system
// folder, "/i" and the package's quoted path. Nothing where the system has
// no such program.
std::optional<Command> PackageInstallCommand(const std::string& package);

}  // namespace Vintrel::Engine::Platform
