/*
 * Hashes a byte string held in memory with POCO's MD5 engine and returns hexadecimal text.
 */
#include "support/Md5.h"

#include <Poco/MD5Engine.h>

namespace Vintrel::Engine::Testing {

std::string Md5Hex(const std::string& bytes) {
  Poco::MD5Engine engine;
  engine.update(bytes.data(), bytes.size());
  return Poco::DigestEngine::digestToHex(engine.digest());
}

}  // namespace Vintrel::Engine::Testing
