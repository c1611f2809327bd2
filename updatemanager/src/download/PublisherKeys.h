// The publishers' keys: Ed25519 public keys whose signature makes a release
// trusted. Each is written as standard base64 of its 32 raw bytes (the last
// 32 bytes of `openssl pkey -pubout -outform DER`). Several may be trusted at
// once, so that a publisher can roll keys over. A key written with " v2"
// after it accepts only releases signed with an expiry date.
#pragma once

#include <array>
#include <cstddef>
#include <boost/filesystem/path.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Vintrel::Engine {

using PublicKey = std::array<unsigned char, 32>;

// A key the updater trusts. One that requires the second claim form accepts
// no release without a signed expiry date, so that a server cannot strip the
// date to fall back to the older form.
struct TrustedKey {
  // Implicit: a plain key is trusted for both forms.
  TrustedKey(const PublicKey& public_key, bool v2_only = false)  // NOLINT(google-explicit-constructor)
      : key(public_key), requires_v2(v2_only) {}
  PublicKey key;
  bool requires_v2 = false;
};

// The mark after a key that makes it require the second claim form.
constexpr char kRequiresV2Mark[] = "v2";

// Nothing unless `text` is the base64 of exactly 32 bytes.
std::optional<PublicKey> DecodePublicKey(const std::string& text);

// A list of keys that cannot be read; what() names where and why.
class TrustedKeysError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The keys of a trusted-keys file's text, named `source` in errors: one key
// per line, optionally followed by " v2", blanks around it ignored, "#"
// starting a comment, empty lines skipped. Throws TrustedKeysError for any
// other line.
std::vector<TrustedKey> ParseTrustedKeysFile(const std::string& text, const std::string& source);

// The keys of a list separated by ";" (as compiled in), each optionally
// followed by " v2"; empty entries are skipped. Throws TrustedKeysError for
// an entry that is not a key.
std::vector<TrustedKey> ParseKeyList(const std::string& list, const std::string& source);

// The name of the trusted-keys file, beside the updater's executable.
constexpr char kTrustedKeysFile[] = "trusted-keys";

// The largest trusted-keys file read: some hundreds of keys.
constexpr std::size_t kMaxTrustedKeysBytes = 64 * 1024;

// The keys of the ";"-separated `built_in` list, then those of the
// trusted-keys file at `file` when there is one. Throws TrustedKeysError for
// a key that cannot be read and for a file that exists but cannot be read or
// is larger than kMaxTrustedKeysBytes.
std::vector<TrustedKey> LoadPublisherKeys(const std::string& built_in, const boost::filesystem::path& file);

// The keys of the machine's trusted-keys file at `file`; none when there is
// no such file. Throws TrustedKeysError as LoadPublisherKeys does, and when
// the file or its folder is a symbolic link or may be changed by anyone but
// the user `owner` (root): a key anyone else could add would make their
// releases trusted.
std::vector<TrustedKey> LoadSystemPublisherKeys(const boost::filesystem::path& file, unsigned owner = 0);

}  // namespace Vintrel::Engine
