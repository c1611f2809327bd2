/*
 * Stands in for the Windows registry with one JSON file per root, each an object of keys that hold
 * objects of values. ReadRegistryString finds the folder, reads the root's file under a size
 * limit, parses it and looks up the key and then the value. The file is read again on each call,
 * so a change shows at the next one. A missing file, malformed JSON, an unexpected type and an
 * oversized value give the same nullopt as an absent value.
 */
#include "platform/Registry.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <boost/algorithm/string/predicate.hpp>
#include <cstdlib>
#include <fstream>

#include "platform/KnownFolders.h"

namespace Vintrel::Engine::Platform {
namespace {

constexpr std::size_t kValueBufferBytes = 4096;
constexpr std::size_t kTextBufferBytes = 2048;
// A store holds a few keys; anything near these is not one. POCO's parser
// counts the nesting, so a deep document is refused instead of overflowing
// the stack.
constexpr std::size_t kMaxStoreBytes = 1024 * 1024;
constexpr std::size_t kMaxStoreDepth = 64;

const char* RootFileName(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::CurrentUser:
      return "HKEY_CURRENT_USER.json";
    case RegistryRoot::LocalMachine:
      return "HKEY_LOCAL_MACHINE.json";
    case RegistryRoot::ClassesRoot:
      return "HKEY_CLASSES_ROOT.json";
  }
  return "";
}

std::optional<std::string> StoreFolder() {
  const char* folder = std::getenv("UPDATER_REGISTRY_DIR");
  // This override is taken as it stands, even when relative, whereas XDG_CONFIG_HOME must be
  // absolute.
  if (folder != nullptr && folder[0] != '\0') return std::string(folder);
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return std::string(config) + "/updater/registry";
  const auto home = FindKnownFolder(KnownFolder::Profile);
  if (!home) return std::nullopt;
  return *home + "/.config/updater/registry";
}

// The bytes Windows would store for the text: UTF-16 with a terminating null.
std::size_t Utf16Bytes(const std::string& utf8) {
  std::size_t units = 1;
  for (unsigned char c : utf8) {
    // Continuation bytes are skipped, so each character counts once, at its lead byte. A four-byte
    // character needs a surrogate pair, hence two units: "a" followed by one such character gives
    // 1 + 1 + 2 units, or 8 bytes.
    if ((c & 0xC0) != 0x80) units += (c >= 0xF0) ? 2 : 1;
  }
  return units * 2;
}

}  // namespace

std::optional<std::string> ReadRegistryString(RegistryRoot root, const std::string& sub_key,
                                              const std::string& value_name) {
  const auto folder = StoreFolder();
  if (!folder) return std::nullopt;
  std::ifstream file(*folder + "/" + RootFileName(root), std::ios::binary);
  if (!file.is_open()) return std::nullopt;
  // The extra byte tells a file over the limit from one exactly at it.
  std::string text(kMaxStoreBytes + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer sets the fail and end-of-file bits, which is the normal case
  // here; only the bad bit means a read error.
  if (file.bad() || static_cast<std::size_t>(file.gcount()) > kMaxStoreBytes) return std::nullopt;
  text.resize(static_cast<std::size_t>(file.gcount()));
  try {
    Poco::JSON::Parser parser;
    parser.setDepth(kMaxStoreDepth);
    const auto store = parser.parse(text).extract<Poco::JSON::Object::Ptr>();
    // Key and value names compare without regard to case, as on Windows.
    for (const auto& [key_name, key] : *store) {
      if (!boost::algorithm::iequals(key_name, sub_key)) continue;
      const auto values = key.extract<Poco::JSON::Object::Ptr>();
      for (const auto& [name, value] : *values) {
        if (!boost::algorithm::iequals(name, value_name)) continue;
        const auto entry = value.extract<Poco::JSON::Object::Ptr>();
        if (entry->optValue<std::string>("type", "") != "REG_SZ" || !entry->has("value")) return std::nullopt;
        const auto data = entry->get("value");
        if (!data.isString()) return std::nullopt;
        const std::string string = data.convert<std::string>();
        // For plain ASCII both limits meet at the same length: 2047 characters take (2047 + 1) * 2
        // = 4096 bytes and pass, 2048 are refused.
        if (Utf16Bytes(string) > kValueBufferBytes || string.size() >= kTextBufferBytes) return std::nullopt;
        return string;
      }
      // The first key that matches decides; a later one differing only in case is not searched.
      return std::nullopt;
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace Vintrel::Engine::Platform
