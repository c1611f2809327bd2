/*
 * Builds the Authorization value of a request in steps that each feed the next: the canonical
 * request is hashed into the string to sign, which is then signed with a key derived from the
 * secret. The store repeats the same steps, so a single byte that differs between what is signed
 * and what is sent makes the signatures disagree.
 */
#include "S3Signature.h"

#include <Poco/DigestEngine.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>
#include <ctime>

#include "foundation/FileDigest.h"

namespace Vintrel::Release {

namespace {

std::string Sha256Hex(const std::string& text) {
  Engine::FileDigests digests;
  digests.UpdateSha256(text.data(), text.size());
  return digests.Sha256Hex();
}

std::string Hmac(const std::string& key, const std::string& message) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), mac, &size);
  // Returns raw bytes, not hexadecimal, since the result serves as the next key. The length is
  // passed because a MAC may contain zero bytes.
  return std::string(reinterpret_cast<const char*>(mac), size);
}

// A header's value as signed: no blanks around it, inner runs of blanks
// as one.
std::string TrimmedValue(const std::string& value) {
  std::string trimmed;
  bool blank = false;
  for (const char c : value) {
    if (c == ' ' || c == '\t') {
      // A blank is only remembered here and written once another character follows, so leading and
      // trailing ones vanish: "  a \t b " becomes "a b".
      blank = !trimmed.empty();
      continue;
    }
    if (blank) trimmed += ' ';
    blank = false;
    trimmed += c;
  }
  return trimmed;
}

}  // namespace

std::string S3Escape(const std::string& text, bool keep_slash) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string escaped;
  for (const char c : text) {
    // A plain char may be negative, which isalnum does not accept and which would break the digit
    // lookup. A space (0x20) becomes "%20".
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~' || (keep_slash && c == '/')) {
      escaped += c;
    } else {
      escaped += '%';
      escaped += kDigits[byte >> 4];
      escaped += kDigits[byte & 0xf];
    }
  }
  return escaped;
}

std::string S3CanonicalQuery(const std::vector<std::pair<std::string, std::string>>& query) {
  std::vector<std::pair<std::string, std::string>> escaped;
  for (const auto& [name, value] : query) escaped.emplace_back(S3Escape(name, false), S3Escape(value, false));
  // Sorted after escaping, as the signature orders the escaped text; equal names are ordered by
  // value. {b,2} and {a,"1 2"} give "a=1%202&b=2".
  std::sort(escaped.begin(), escaped.end());
  std::string text;
  for (const auto& [name, value] : escaped) text += (text.empty() ? "" : "&") + name + "=" + value;
  return text;
}

std::string AmzDate(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  // Sixteen characters, as in "20130524T000000Z", and the terminating null.
  char text[17];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

std::string S3Authorization(const S3SignedRequest& request, const S3Credentials& credentials, const std::string& region,
                            const std::string& amz_date) {
  std::string canonical_headers;
  std::string signed_headers;
  // The map iterates in name order, which gives both lists the sorted order the signature
  // requires.
  for (const auto& [name, value] : request.headers) {
    canonical_headers += name + ":" + TrimmedValue(value) + "\n";
    signed_headers += (signed_headers.empty() ? "" : ";") + name;
  }
  // Each header line ends in a newline already, so the next "\n" makes the blank line that must
  // stand before the signed names.
  const std::string canonical_request = request.method + "\n" + request.path + "\n" + S3CanonicalQuery(request.query) +
                                        "\n" + canonical_headers + "\n" + signed_headers + "\n" +
                                        request.payload_sha256;
  const std::string day = amz_date.substr(0, 8);
  const std::string scope = day + "/" + region + "/s3/aws4_request";
  const std::string string_to_sign =
      "AWS4-HMAC-SHA256\n" + amz_date + "\n" + scope + "\n" + Sha256Hex(canonical_request);
  // Each HMAC keys the next, which ties the signing key to one day, region and service. The parts
  // must match those in `scope`, in the same order.
  const std::string key =
      Hmac(Hmac(Hmac(Hmac("AWS4" + credentials.secret_access_key, day), region), "s3"), "aws4_request");
  const std::string signature = Hmac(key, string_to_sign);
  return "AWS4-HMAC-SHA256 Credential=" + credentials.access_key_id + "/" + scope +
         ", SignedHeaders=" + signed_headers +
         ", Signature=" + Poco::DigestEngine::digestToHex({signature.begin(), signature.end()});
}

}  // namespace Vintrel::Release
