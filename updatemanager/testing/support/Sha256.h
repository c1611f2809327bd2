// The SHA-256 digest of bytes held in memory, as lower-case hexadecimal
// text, computed with POCO's own engine so tests check the program's against
// it.
#pragma once

#include <string>

namespace Vintrel::Engine::Testing {

std::string Sha256Hex(const std::string& bytes);

}  // namespace Vintrel::Engine::Testing
