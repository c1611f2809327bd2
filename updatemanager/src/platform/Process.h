// Starting a program and waiting for it to end. Part of the platform layer.
#pragma once

#include <string>
#include <vector>

namespace Vintrel::UpdateManager::Platform {

// Exit code returned when the program could not be started at all.
constexpr int kNotStarted = -1;

// Runs the program at `image` with `arguments` (not counting the program
// itself), never through a shell, and waits without time-out until it ends.
// The program sees `name` as its own name (`image` when empty). Returns its
// exit code, kNotStarted when it could not be started (with the reason in
// `error` when given), or 128 + the signal number when a signal ended it.
int SpawnAndWait(const std::string& image, const std::vector<std::string>& arguments, const std::string& name = "",
                 std::string* error = nullptr);

}  // namespace Vintrel::UpdateManager::Platform
