// A release signed by its publisher: Ed25519 (pure, RFC 8032) over five
// lines that bind the product, the version, the size and the SHA-256 of the
// installer, so that a signature cannot be moved to another product, another
// version or a file of another length.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "download/PublisherKeys.h"

namespace Vintrel::UpdateManager {

// What a release element of the resources reply says of its installer,
// values as they stand there.
struct ReleaseClaim {
  std::string product_sku;
  std::string version;
  std::int64_t size = 0;
  // 64 lower-case hexadecimal digits.
  std::string sha256;
  // Standard base64 of the 64-byte signature.
  std::string signature;
  // The installer's arguments, which this claim's signature does not cover.
  std::optional<std::string> silent_arguments;
};

// "updater release v1\nproduct_sku=...\nversion=...\nsize=...\nsha256=...\n"
std::string SignedMessage(const ReleaseClaim& claim);

// Whether `signature` is `key`'s Ed25519 signature of `message`.
bool VerifiesUnder(const PublicKey& key, const std::string& message, const std::vector<unsigned char>& signature);

// Why the file (of `file_size` bytes, with the SHA-256 `file_sha256`) may
// not be installed under `keys`; nothing when its signature verifies under
// one of them and the file is the one signed.
std::optional<std::string> AuthenticityFault(const std::vector<PublicKey>& keys, const ReleaseClaim& claim,
                                             const std::string& file_sha256, std::int64_t file_size);

}  // namespace Vintrel::UpdateManager
