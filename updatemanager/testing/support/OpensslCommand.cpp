/*
 * Runs openssl as a child process and turns every non-zero result into an exception, so callers
 * have no result to check.
 */
#include "support/OpensslCommand.h"

#include <stdexcept>

#include "platform/Process.h"

namespace Vintrel::Engine::Testing {

void OpenSsl(const std::vector<std::string>& arguments) {
  if (Platform::SpawnAndWait("/usr/bin/openssl", arguments) != 0) {
    std::string command = "openssl";
    for (const auto& argument : arguments) command += " " + argument;
    throw std::runtime_error("failed: " + command);
  }
}

}  // namespace Vintrel::Engine::Testing
