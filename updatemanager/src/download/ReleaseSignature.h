// A release signed by its publisher: Ed25519 (pure, RFC 8032) over lines
// that bind the product, the version, the size and the SHA-256 of the
// installer, so that a signature cannot be moved to another product, another
// version or a file of another length. The second form also binds the
// platform, the installer's arguments, the rollout and an expiry date, so
// that an old reply cannot be served for ever and no value that is acted on
// can be changed.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "download/ClaimDate.h"
#include "download/PublisherKeys.h"

namespace Vintrel::Engine {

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
  // The installer's arguments; only the second form's signature covers them.
  std::optional<std::string> silent_arguments;
  // The platform word of the request ("linux", "windows").
  std::string platform = "";
  std::optional<std::string> rollout = std::nullopt;
  // "YYYY-MM-DDTHH:MM:SSZ"; its presence makes the claim of the second form.
  std::optional<std::string> expires = std::nullopt;
};

// How long past its expiry date a claim is still taken, for a clock that is
// wrong by up to a day.
constexpr std::chrono::hours kExpiryGrace{24};

// The first form: "updater release v1\nproduct_sku=...\nversion=...\n
// size=...\nsha256=...\n"; with an expiry date the second, which adds
// platform, silent_arguments, rollout and expires (empty when absent).
std::string SignedMessage(const ReleaseClaim& claim);

// Whether `signature` is `key`'s Ed25519 signature of `message`.
bool VerifiesUnder(const PublicKey& key, const std::string& message, const std::vector<unsigned char>& signature);

// Why the file (of `file_size` bytes, with the SHA-256 `file_sha256`) may
// not be installed under `keys`; nothing when its signature verifies under
// one of them (of the second form, for a key that requires it) and the file
// is the one signed.
std::optional<std::string> AuthenticityFault(const std::vector<TrustedKey>& keys, const ReleaseClaim& claim,
                                             const std::string& file_sha256, std::int64_t file_size);

// Why the verified `claim` is out of date at `now`: its expiry date lies
// more than kExpiryGrace in the past. Nothing for a claim without one.
std::optional<std::string> ExpiryFault(const ReleaseClaim& claim, ClaimTime now);

}  // namespace Vintrel::Engine
