/*
 * Feeds the bytes to POCO's SHA-2 engine in its 256-bit form; the result is 64 characters long.
 */
#include "support/Sha256.h"

#include <Poco/SHA2Engine.h>

namespace Vintrel::Engine::Testing {

std::string Sha256Hex(const std::string& bytes) {
  Poco::SHA2Engine engine(Poco::SHA2Engine::SHA_256);
  engine.update(bytes.data(), bytes.size());
  return Poco::DigestEngine::digestToHex(engine.digest());
}

}  // namespace Vintrel::Engine::Testing
