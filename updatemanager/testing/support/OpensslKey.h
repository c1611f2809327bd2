// An Ed25519 key pair made and used through the openssl command line, so
// that the signatures the tests check do not come from the code under test.
#pragma once

#include <string>

#include "download/ReleaseSignature.h"

namespace Vintrel::Engine::Testing {

class OpensslKey {
 public:
  // Makes a new key in `folder`, its files named after `name`.
  OpensslKey(const std::string& folder, const std::string& name);

  // Standard base64 of the 32 raw bytes of the public key: the last 32 bytes
  // of `openssl pkey -pubout -outform DER`.
  const std::string& PublicBase64() const { return public_base64_; }
  // Standard base64 of `openssl pkeyutl -sign -rawin` over `message`.
  std::string SignBase64(const std::string& message) const;
  // The release's signature over its own values.
  std::string Sign(const ReleaseClaim& claim) const { return SignBase64(SignedMessage(claim)); }

 private:
  std::string base_;
  std::string public_base64_;
};

}  // namespace Vintrel::Engine::Testing
