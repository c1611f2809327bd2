/*
 * Reads trusted publisher keys from a compiled-in list and from files. Text is cut into entries at
 * line ends or ";", trimmed, and handed to KeyOrThrow, which decodes the key and its mark. One bad
 * entry throws, so a caller gets the whole list or none of it. LoadSystemPublisherKeys checks who
 * can change the file before it passes it on to LoadPublisherKeys.
 */
#include "download/PublisherKeys.h"

#include <algorithm>
#include <boost/filesystem/operations.hpp>
#include <fstream>
#include <sstream>

#include "download/Base64.h"
#include "platform/FileMode.h"
#include "platform/FileStream.h"

namespace Vintrel::Engine {

namespace {

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A key, and the mark after it when there is one.
TrustedKey KeyOrThrow(const std::string& text, const std::string& where) {
  std::istringstream words(text);
  std::string key_text;
  std::string mark;
  std::string rest;
  // Missing words stay empty, so a non-empty `rest` means a third word, which is refused.
  words >> key_text >> mark >> rest;
  const auto key = DecodePublicKey(key_text);
  // The text itself is not repeated: a private key pasted by mistake must
  // not reach the log.
  if (!key || !rest.empty() || (!mark.empty() && mark != kRequiresV2Mark)) {
    throw TrustedKeysError(where + ": not a public key (standard base64 of 32 bytes, then \" v2\" or nothing)");
  }
  return TrustedKey(*key, mark == kRequiresV2Mark);
}

}  // namespace

std::optional<PublicKey> DecodePublicKey(const std::string& text) {
  const auto bytes = DecodeBase64(text);
  // The size must be checked before the copy below, which would otherwise overrun the fixed array
  // or leave part of it unset.
  if (!bytes || bytes->size() != PublicKey().size()) return std::nullopt;
  PublicKey key;
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

std::vector<TrustedKey> ParseTrustedKeysFile(const std::string& text, const std::string& source) {
  std::vector<TrustedKey> keys;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    // '#' is not in the standard base64 alphabet, so the cut cannot shorten a valid key. Blank and
    // comment lines are counted too, which keeps the number in errors equal to the line in the
    // file.
    const std::string key = Trimmed(line.substr(0, line.find('#')));
    if (!key.empty()) keys.push_back(KeyOrThrow(key, source + ", line " + std::to_string(number)));
  }
  return keys;
}

std::vector<TrustedKey> ParseKeyList(const std::string& list, const std::string& source) {
  std::vector<TrustedKey> keys;
  std::istringstream entries(list);
  std::string entry;
  while (std::getline(entries, entry, ';')) {
    const std::string key = Trimmed(entry);
    if (!key.empty()) keys.push_back(KeyOrThrow(key, source));
  }
  return keys;
}

std::vector<TrustedKey> LoadSystemPublisherKeys(const boost::filesystem::path& file, unsigned owner) {
  boost::system::error_code error;
  // Looks at the link itself: a link to a missing target is not taken for an absent file but goes
  // on to be refused below.
  if (boost::filesystem::symlink_status(file, error).type() == boost::filesystem::file_not_found) return {};
  // The folder counts as well, since whoever can write there can replace the file.
  for (const auto& path : {file, file.parent_path()}) {
    // The checks below look at a link's target but not at the folders that
    // hold it, which anyone may be able to change.
    if (boost::filesystem::is_symlink(boost::filesystem::symlink_status(path, error))) {
      throw TrustedKeysError(path.string() + ": a symbolic link, so its keys cannot be trusted");
    }
    if (const auto who = Platform::WritableByOthersThan(path.string(), owner)) {
      throw TrustedKeysError(path.string() + ": " + *who + ", so its keys cannot be trusted");
    }
  }
  return LoadPublisherKeys("", file);
}

std::vector<TrustedKey> LoadPublisherKeys(const std::string& built_in, const boost::filesystem::path& file) {
  std::vector<TrustedKey> keys = ParseKeyList(built_in, "the built-in publisher keys");
  boost::system::error_code error;
  const auto status = boost::filesystem::status(file, error);
  if (status.type() == boost::filesystem::file_not_found) return keys;
  // Anything else, such as a folder or a pipe, is left unopened and ends in the "cannot be read"
  // error below.
  const bool regular = status.type() == boost::filesystem::regular_file;
  std::ifstream in;
  if (regular) Platform::OpenFileStream(in, file.string(), std::ios::binary);
  // One byte past the cap tells a file that is too large without reading it
  // whole.
  std::string text(kMaxTrustedKeysBytes + 1, '\0');
  if (in.is_open()) {
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
  }
  // A file shorter than the buffer sets the stream's fail and end-of-file bits, which is the
  // normal case, so bad() alone is asked about read errors.
  if (!in.is_open() || in.bad()) throw TrustedKeysError(file.string() + ": cannot be read");
  // The buffer holds 65537 bytes: a file of exactly 65536 passes, and a full buffer means too
  // large.
  if (text.size() > kMaxTrustedKeysBytes) {
    throw TrustedKeysError(file.string() + ": larger than " + std::to_string(kMaxTrustedKeysBytes) + " bytes");
  }
  for (const auto& key : ParseTrustedKeysFile(text, file.string())) keys.push_back(key);
  return keys;
}

}  // namespace Vintrel::Engine
