// What an installer's exit code says. The codes are Windows installers'
// (Windows Installer's among them) and read the same everywhere; where a
// process's exit status has 8 bits (Linux), only 0 and "failed" can occur.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

namespace Vintrel::Engine {

enum class InstallOutcome : std::int32_t {
  // 0.
  Installed,
  // 3010 or 1641: installed, and a restart of the system completes it.
  RestartRequired,
  // 1618: another installation is in progress; worth trying again later.
  Busy,
  // 1602 or 1223 (also a declined elevation prompt): the user cancelled it.
  Cancelled,
  // Any other code, or an installer that could not be started.
  Failed,
};

InstallOutcome OutcomeOfExitCode(int exit_code);

// Installed, with or without a restart to complete it.
bool Installed(InstallOutcome outcome);

// The waits before each new attempt after an installer reported another
// installation in progress; still busy after the last, the install fails.
inline constexpr std::array<std::chrono::seconds, 5> kBusyRetryWaits{
    std::chrono::seconds(5), std::chrono::seconds(10), std::chrono::seconds(20), std::chrono::seconds(40),
    std::chrono::seconds(80)};

}  // namespace Vintrel::Engine
