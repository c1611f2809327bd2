// The openssl command line, run by tests that need keys, certificates or
// signatures made outside the code under test.
#pragma once

#include <string>
#include <vector>

namespace Vintrel::Engine::Testing {

// Runs /usr/bin/openssl with `arguments`; throws std::runtime_error naming
// the command when it fails.
void OpenSsl(const std::vector<std::string>& arguments);

}  // namespace Vintrel::Engine::Testing
