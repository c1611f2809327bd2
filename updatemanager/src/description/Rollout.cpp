/*
 * Works out the numbers that decide which installations a staged release reaches, and words the
 * messages for those it does not. Shares and buckets are counted on the same scale of
 * kRolloutBuckets, so they can be compared directly. Nothing is stored: the same inputs give the
 * same answer.
 */
#include "description/Rollout.h"

#include <openssl/sha.h>

#include <cstdint>

namespace Vintrel::Engine {

std::optional<int> RolloutShare(const std::string& text) {
  const auto dot = text.find('.');
  const std::string whole = text.substr(0, dot);
  const std::string decimals = dot == std::string::npos ? "" : text.substr(dot + 1);
  const auto digits = [](const std::string& part) { return part.find_first_not_of("0123456789") == std::string::npos; };
  // "5." and ".5" are not written as percentages; nor is anything with a sign.
  if (whole.empty() || whole.size() > 3 || !digits(whole)) return std::nullopt;
  if (dot != std::string::npos && (decimals.empty() || decimals.size() > 2 || !digits(decimals))) {
    return std::nullopt;
  }
  int share = std::stoi(whole) * 100;
  // A single decimal counts tenths: "12.5" gives 1200 + 5 * 10 = 1250, while "12.05" gives 1200 +
  // 5 = 1205.
  if (!decimals.empty()) share += std::stoi(decimals) * (decimals.size() == 1 ? 10 : 1);
  // The length checks still let through "999" or "100.01" (10001), so the upper end is checked
  // here.
  if (share > kRolloutBuckets) return std::nullopt;
  return share;
}

int RolloutBucket(const std::string& install_id, const std::string& sku, const std::string& version) {
  const std::string text = install_id + "\n" + sku + "\n" + version;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  std::uint64_t number = 0;
  // The shift binds tighter than the or, so each byte lands below those before it: 0x01 then 0x02
  // makes 0x0102.
  for (int i = 0; i < 8; ++i) number = number << 8 | digest[i];
  return static_cast<int>(number % kRolloutBuckets);
}

std::string RolloutPendingText(const std::string& sku, const std::string& version, const std::string& percent) {
  return "Latest version of " + sku + ": " + version + " is rolling out to " + percent +
         "% of installations; not yet to this one";
}

std::string RolloutHaltedText(const std::string& sku, const std::string& version) {
  return "Latest version of " + sku + ": " + version + " is halted; not offered";
}

}  // namespace Vintrel::Engine
