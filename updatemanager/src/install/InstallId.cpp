#include "install/InstallId.h"

#include <openssl/rand.h>

#include <boost/filesystem/operations.hpp>

#include "platform/KnownFolders.h"
#include "platform/RecordFile.h"

namespace Vintrel::Engine {

namespace fs = boost::filesystem;

namespace {

constexpr std::size_t kIdBytes = 16;

// The id a file holds: exactly 32 lower-case hexadecimal digits, a line end
// after them allowed.
std::optional<std::string> IdIn(std::optional<std::string> text) {
  if (!text) return std::nullopt;
  if (!text->empty() && text->back() == '\n') text->pop_back();
  if (text->size() != 2 * kIdBytes || text->find_first_not_of("0123456789abcdef") != std::string::npos) {
    return std::nullopt;
  }
  return text;
}

}  // namespace

std::optional<std::string> InstallId(std::string& error) {
  const auto state = Platform::StateFolder();
  if (!state) {
    error = "the updater's state folder cannot be told";
    return std::nullopt;
  }
  const fs::path path = fs::path(*state) / kInstallIdFile;
  if (auto id = IdIn(Platform::ReadRecordFile(path.string()))) return id;

  boost::system::error_code failure;
  if (!fs::exists(*state, failure)) {
    fs::create_directories(*state, failure);
    if (!failure) fs::permissions(*state, fs::owner_all, failure);
    if (failure) {
      error = *state + ": " + failure.message();
      return std::nullopt;
    }
  }
  unsigned char bytes[kIdBytes];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    error = "no random bytes to make one from";
    return std::nullopt;
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string id;
  for (const unsigned char byte : bytes) {
    id += kDigits[byte >> 4];
    id += kDigits[byte & 0xF];
  }
  // Written owner-only, by a rename: a run beside this one may write its own
  // at the same moment, and the one that stays is the one every run reads.
  if (!Platform::WriteRecordFile(path.string(), id + "\n", error)) return std::nullopt;
  if (auto kept = IdIn(Platform::ReadRecordFile(path.string()))) return kept;
  error = path.string() + " cannot be read back";
  return std::nullopt;
}

}  // namespace Vintrel::Engine
