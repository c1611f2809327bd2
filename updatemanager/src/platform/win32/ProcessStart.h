// How a program is started on Windows: CreateProcessW, and when Windows
// answers that the program needs administrator rights (a manifest that asks
// for them, or an installer Windows recognises by its name), the shell's
// "runas" verb, which shows the elevation prompt.
#pragma once

#include <windows.h>

#include <string>

namespace Vintrel::Engine::Platform {

// ERROR_ELEVATION_REQUIRED, which MinGW's headers do not name.
constexpr DWORD kElevationRequired = 740;

// Starts `program` with `command_line` (the program quoted first, then its
// arguments); on success fills `started`, whose handles the caller closes.
// Returns the error code of the failure, or ERROR_SUCCESS.
using ProcessStarter = DWORD (*)(const std::wstring& program, const std::wstring& command_line,
                                 PROCESS_INFORMATION& started);

// CreateProcessW, with no handle of this process inherited.
DWORD CreateProcessStarter(const std::wstring& program, const std::wstring& command_line,
                           PROCESS_INFORMATION& started);

// Starts the program through `start` (the tests stand in for a Windows that
// asks for elevation), then through "runas" when that fails with
// kElevationRequired, and waits for it. Returns its exit code;
// ERROR_CANCELLED (1223) when the user declined the prompt; kNotStarted with
// the reason in `error` (and the error code in `system_error`, when given)
// when it could not be started.
int StartAndWait(ProcessStarter start, const std::wstring& program, const std::wstring& parameters,
                 std::string* error, int* system_error = nullptr);

}  // namespace Vintrel::Engine::Platform
