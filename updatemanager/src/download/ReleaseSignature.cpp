/*
 * Decides whether a release is the one a trusted publisher signed, and whether its information is
 * still current. AuthenticityFault rebuilds the signed text with SignedMessage, verifies it under
 * the trusted keys, and then compares the file's hash and size with the signed values. ExpiryFault
 * looks at the date alone and checks no signature, so its answer means something only for a claim
 * that passed AuthenticityFault. Both return the fault as text, or nothing when there is none.
 */
#include "download/ReleaseSignature.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include "download/Base64.h"

namespace Vintrel::Engine {

namespace {

constexpr std::size_t kSignatureSize = 64;

// Upper-case digits are refused because the hash is later compared as plain text.
bool IsSha256Hex(const std::string& text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

// The signer must produce these exact bytes, so names, order and newlines are a fixed format. A
// claim with an expiry date takes the second form, whose different first line keeps a signature
// for one form from verifying as the other.
std::string SignedMessage(const ReleaseClaim& claim) {
  const std::string values = "product_sku=" + claim.product_sku + "\n" +
                             (claim.expires ? "platform=" + claim.platform + "\n" : "") + "version=" + claim.version +
                             "\nsize=" + std::to_string(claim.size) + "\nsha256=" + claim.sha256 + "\n";
  if (!claim.expires) return "updater release v1\n" + values;
  // An absent optional value is written as an empty one, so the line itself is present in each
  // message of this form.
  return "updater release v2\n" + values + "silent_arguments=" + claim.silent_arguments.value_or("") +
         "\nrollout=" + claim.rollout.value_or("") + "\nexpires=" + *claim.expires + "\n";
}

bool VerifiesUnder(const PublicKey& key, const std::string& message, const std::vector<unsigned char>& signature) {
  const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), EVP_PKEY_free);
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!pkey || !context) return false;
  // Pure Ed25519 takes no digest of its own: the message goes in whole.
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // OpenSSL returns 0 for a mismatch and may return a negative value for other errors; comparing
  // with 1 treats both as not verified.
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

std::optional<std::string> AuthenticityFault(const std::vector<TrustedKey>& keys, const ReleaseClaim& claim,
                                             const std::string& file_sha256, std::int64_t file_size) {
  if (claim.signature.empty()) return std::string("the release carries no signature");
  const auto signature = DecodeBase64(claim.signature);
  if (!signature) return std::string("its signature is not standard base64");
  if (signature->size() != kSignatureSize) {
    return "its signature is " + std::to_string(signature->size()) + " bytes long, not " +
           std::to_string(kSignatureSize);
  }
  if (!IsSha256Hex(claim.sha256)) return std::string("it gives no sha256 of 64 lower-case hexadecimal digits");
  if (claim.expires && !ReadClaimDate(*claim.expires)) {
    return std::string("its expires is not a date of the form YYYY-MM-DDTHH:MM:SSZ");
  }
  const std::string message = SignedMessage(claim);
  const bool verified = std::any_of(keys.begin(), keys.end(), [&](const TrustedKey& trusted) {
    // A key marked v2 is passed over when the claim has no expiry date, even if its signature
    // would verify.
    return (claim.expires || !trusted.requires_v2) && VerifiesUnder(trusted.key, message, *signature);
  });
  if (!verified) return std::string("its signature does not verify under any trusted publisher key");
  // Compared after verification, because until then the claim's hash and size are just the
  // server's word. `file_sha256` has to be in lower case to match.
  if (file_sha256 != claim.sha256) return "the file's SHA-256 is " + file_sha256 + ", not the signed " + claim.sha256;
  if (file_size != claim.size) {
    return "the file has " + std::to_string(file_size) + " bytes, not the signed " + std::to_string(claim.size);
  }
  // Arguments decide what an installer does (a Windows Installer package
  // can be handed a transform that runs any code): unsigned, they are not
  // taken from the server.
  if (!claim.expires && claim.silent_arguments) {
    return std::string("its silent_arguments are not covered by its signature");
  }
  return std::nullopt;
}

std::optional<std::string> ExpiryFault(const ReleaseClaim& claim, ClaimTime now) {
  if (!claim.expires) return std::nullopt;
  const auto expires = ReadClaimDate(*claim.expires);
  // The grace period's last instant still counts as current; a date that cannot be read counts as
  // expired.
  if (expires && now <= *expires + kExpiryGrace) return std::nullopt;
  return "the release information expired on " + *claim.expires;
}

}  // namespace Vintrel::Engine
