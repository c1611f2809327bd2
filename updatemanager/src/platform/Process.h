// Starting a program and waiting for it to end. Part of the platform layer.
#pragma once

#include <string>
#include <vector>

namespace Vintrel::UpdateManager::Platform {

// Exit code returned when the program could not be started at all.
constexpr int kNotStarted = -1;

// Runs `program` with `arguments` (not counting the program itself), never
// through a shell, and waits without time-out until it ends. Returns its exit
// code, kNotStarted when it could not be started (with the reason in `error`
// when given), or 128 + the signal number when a signal ended it.
int SpawnAndWait(const std::string& program, const std::vector<std::string>& arguments, std::string* error = nullptr);

}  // namespace Vintrel::UpdateManager::Platform
