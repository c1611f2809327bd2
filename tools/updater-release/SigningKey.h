// A publisher's Ed25519 private key, kept in a PEM file that only its owner
// can read. Used by the release tool; the updater only ever holds public keys.
#pragma once

#include <openssl/types.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "download/PublisherKeys.h"

namespace Vintrel::Release {

// What the release tool reports before it ends with exit code 1.
class ReleaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SigningKey {
 public:
  // Makes a new key and writes it to `path` (mode 0600); never replaces an
  // existing file.
  static SigningKey Generate(const std::string& path);
  static SigningKey Load(const std::string& path);

  Engine::PublicKey Public() const;
  // The 64-byte Ed25519 signature of `message`.
  std::vector<unsigned char> Sign(const std::string& message) const;

 private:
  struct Free {
    void operator()(EVP_PKEY* key) const;
  };
  explicit SigningKey(EVP_PKEY* key) : key_(key) {}

  std::unique_ptr<EVP_PKEY, Free> key_;
};

}  // namespace Vintrel::Release
