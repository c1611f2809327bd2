/*
 * Builds a table of products from a JSON definition and answers what version of each is installed.
 * Load clears the old contents, Read walks the definition, and AddProduct merges each product with
 * its macro, stores its record and fills its finder set through AddRules. Load then sorts the
 * records, which Find needs for its binary search. Records and finder sets are separate containers
 * joined by the product key. Versions are not looked up while loading; Find runs the finders on
 * each call and keeps the result in the stored record.
 */
#include "scanner/Scanner.h"

#include <algorithm>
#include <boost/filesystem/operations.hpp>
#include <fstream>

#include "foundation/JsonDocument.h"
#include "foundation/FileDigest.h"
#include "log/Exception.h"
#include "log/Log.h"
#include "scanner/FileVersionFinder.h"
#include "scanner/FolderMacros.h"
#include "scanner/RegKeyVersionFinder.h"
#include "foundation/Utf8.h"
#include "platform/FileStream.h"

namespace Vintrel::Engine {

namespace fs = boost::filesystem;
namespace pt = boost::property_tree;

namespace {

constexpr char kKeyRule[] = "product requires product_id (int) OR sku (string).";

// The member of the product, else of its macro; null when neither has it.
const pt::ptree* Member(const pt::ptree& product, const pt::ptree& macro, const std::string& name) {
  // The '\0' separator makes the whole name one key; with the default separator a dot in it would
  // mean a nested member.
  if (const auto own = product.get_child_optional(pt::ptree::path_type(name, '\0'))) return &*own;
  if (const auto inherited = macro.get_child_optional(pt::ptree::path_type(name, '\0'))) return &*inherited;
  return nullptr;
}

// The macro also steps in when the product has the member but its text does not convert to T.
template <class T>
boost::optional<T> Value(const pt::ptree& product, const pt::ptree& macro, const std::string& name) {
  const pt::ptree::path_type path(name, '\0');
  if (auto own = product.get_optional<T>(path)) return own;
  return macro.get_optional<T>(path);
}

ProductKey ReadKey(const pt::ptree& product, const pt::ptree& macro) {
  const auto product_id = Value<long long>(product, macro, "product_id");
  const auto sku = Value<std::string>(product, macro, "sku");
  // Equal flags mean both or neither were given, and both cases are refused. A product_id of 42
  // alone gives the key ("42", "soft") when no type is set.
  if (product_id.has_value() == sku.has_value()) throw pt::ptree_error(kKeyRule);
  const auto type = Value<std::string>(product, macro, "type");
  return ProductKey(product_id ? std::to_string(*product_id) : *sku, type ? *type : "soft");
}

}  // namespace

std::string SubstitutePlaceholders(const std::string& text, const LocalProductInfo& record) {
  std::string result = text;
  std::size_t at = 0;
  while ((at = result.find('<', at)) != std::string::npos) {
    const auto close = result.find('>', at + 1);
    if (close == std::string::npos) break;
    const std::string token = result.substr(at + 1, close - at - 1);
    std::optional<std::string> value;
    if (token == "name") {
      value = record.name;
    } else if (token == "sku" || token == "product_id") {
      value = record.key.id;
    } else if (token == "type") {
      value = record.key.type;
    } else if (record.properties.count(token) == 1) {
      value = record.properties.find(token)->second.data();
    }
    if (!value) {
      // An unknown token stays in the text, and the search resumes behind its '>'.
      at = close + 1;
      continue;
    }
    result.replace(at, close - at + 1, *value);
    // Stepping over the inserted value also guarantees an end: a name that itself contains
    // "<name>" would otherwise be replaced forever.
    at += value->size();
  }
  return result;
}

Scanner::Scanner(const fs::path& definition, std::string platform) : platform_(std::move(platform)) {
  Load(definition);
}

std::size_t Scanner::FinderCount(const ProductKey& key) const {
  const auto set = finders_.find(key);
  return set == finders_.end() ? 0 : set->second.Size();
}

bool Scanner::Load(const fs::path& path) {
  if (path.empty()) return loaded_ = false;
  boost::system::error_code error;
  const fs::file_status status = fs::status(path, error);
  // The type is tested before `error`, because a missing file can set the error code too and would
  // then go without its warning.
  if (status.type() == fs::file_not_found) {
    UPDATER_LOG(kCategoryUpdateManager, kLogWarning, "Could not find scanner definition file: " << path.string());
    return loaded_ = false;
  }
  if (error) return loaded_ = false;

  // The returns above leave the previous products in place and only clear loaded_. From here on
  // the old contents are gone, so a file that fails to parse leaves the scanner empty.
  products_.clear();
  finders_.clear();
  self_key_ = ProductKey("", "");
  version_.clear();
  macros_.clear();

  pt::ptree definition;
  try {
    std::ifstream in;
    Platform::OpenFileStream(in, path.string());
    if (!in.is_open()) throw pt::json_parser_error("cannot open file", path.string(), 0);
    definition = ReadJson(in, path.string());
  } catch (const pt::json_parser_error& e) {
    UPDATER_LOG(kCategoryUpdateManager, kLogError,
                " Caught exception while parsing json file " << path.string() << ": " << e.message());
    return loaded_ = false;
  }

  try {
    Read(definition);
  } catch (const pt::ptree_error& e) {
    UPDATER_LOG(kCategoryUpdateManager, kLogError, "'scanner' node not found in scanner definition file: " << e.what());
  }

  // Find's lower_bound relies on this order, and adjacent_find sees equal keys only when they are
  // neighbours. Duplicates are logged, not removed.
  std::sort(products_.begin(), products_.end(),
            [](const LocalProductInfo& a, const LocalProductInfo& b) { return a.key < b.key; });
  const auto duplicate = std::adjacent_find(products_.begin(), products_.end(),
                                            [](const LocalProductInfo& a, const LocalProductInfo& b) { return a.key == b.key; });
  if (duplicate != products_.end()) {
    UPDATER_LOG(kCategoryUpdateManager, kLogError,
                "Duplicate product in scanner file! sku: " << duplicate->key.id << " type: " << duplicate->key.type);
  }
  return loaded_ = true;
}

void Scanner::Read(const pt::ptree& definition) {
  version_ = definition.get<std::string>("version", "");
  // The program's own key is read against an empty macro, so "self" must carry its own product_id
  // or sku.
  if (const auto self = definition.get_child_optional("self")) self_key_ = ReadKey(*self, pt::ptree());
  if (const auto macros = definition.get_child_optional("macros")) {
    for (const auto& [name, macro] : *macros) macros_[name] = macro;
  }
  for (const auto& [unused, product] : definition.get_child("scanner")) {
    // One bad product is logged and skipped while the rest still load. The key and name checks
    // throw before AddProduct stores anything, so a skipped product leaves no record or finder
    // set.
    try {
      AddProduct(product);
    } catch (const pt::ptree_error& e) {
      UPDATER_LOG(kCategoryUpdateManager, kLogWarning,
                  "Bad scanner definition for product '" << product.get<std::string>("name", "") << "': " << e.what());
    }
  }
}

void Scanner::AddProduct(const pt::ptree& product) {
  static const pt::ptree kNoMacro;
  const std::string macro_name = product.get<std::string>("macro", "");
  const pt::ptree* macro = &kNoMacro;
  if (!macro_name.empty()) {
    const auto found = macros_.find(macro_name);
    if (found == macros_.end()) {
      const std::string message = "Scanner definition file: Unknown macro " + macro_name;
      UPDATER_LOG(kCategoryUpdateManager, kLogError, message);
      throw CException(message, "Scanner", 180);
    }
    macro = &found->second;
  }

  LocalProductInfo record(ReadKey(product, *macro), "", "");
  const auto name = Value<std::string>(product, *macro, "name");
  // Value has already looked in the macro, so when neither side has a name this get raises the
  // ptree_error that rejects the product.
  record.name = name ? *name : macro->get<std::string>("name");
  const auto get_resources = Value<bool>(product, *macro, "get_resources");
  record.get_resources = get_resources ? *get_resources : true;
  record.version = kVersionNotInstalled;
  if (const auto properties = macro->get_child_optional("properties")) record.properties = *properties;
  // Properties merge key by key, with the product winning: a macro's a=1, b=2 and a product's b=3
  // give a=1, b=3.
  if (const auto properties = product.get_child_optional("properties")) {
    for (const auto& [key, value] : *properties) {
      const auto existing = record.properties.find(key);
      if (existing != record.properties.not_found()) {
        existing->second = value;
      } else {
        record.properties.push_back({key, value});
      }
    }
  }
  // Paths come after the key, name and properties, because their placeholders are filled from the
  // record built so far.
  record.install_dir = PathValue(product, *macro, "install_dir", record);
  record.uninstaller = PathValue(product, *macro, "uninstaller", record);
  if (!record.uninstaller.empty()) record.uninstaller_exists = PathExists(record.uninstaller);
  products_.push_back(record);

  VersionFinderSet& set = finders_[record.key];
  // Platform rules go in first, and the set stops at the first finder that yields a version, so
  // they take precedence over the common rules.
  if (!platform_.empty()) AddRules(set, Member(product, *macro, "rules_" + platform_), record);
  AddRules(set, Member(product, *macro, "rules"), record);
  UPDATER_LOG(kCategoryUpdateManager, kLogInfo,
              set.Size() << " scan rules to find (" << record.key.id << "," << record.key.type << ")");
}

void Scanner::AddRules(VersionFinderSet& set, const pt::ptree* rules, const LocalProductInfo& record) {
  if (rules == nullptr) return;
  for (const auto& [unused, rule] : *rules) {
    if (rule.empty()) continue;
    // The first member of a rule names its kind and holds its parameters; further members are
    // ignored.
    const auto& [kind, parameters] = rule.front();
    if (kind == "file") {
      set.Add(std::make_unique<FileVersionFinder>(SubstitutePlaceholders(parameters.data(), record)));
    } else if (kind == "json") {
      set.Add(std::make_unique<JsonVersionFinder>(SubstitutePlaceholders(parameters.data(), record)));
    } else if (kind == "regkey") {
      std::vector<std::wstring> strings;
      for (const auto& [unused_name, text] : parameters) {
        const auto wide = DecodeUtf8(text.data());
        // Stopping at text that is not valid UTF-8 leaves fewer strings than parameters, which the
        // size check below turns into a skipped rule.
        if (!wide) break;
        strings.push_back(*wide);
      }
      if (strings.size() != parameters.size() || strings.size() < 2 || strings.size() > 3) {
        UPDATER_LOG(kCategoryUpdateManager, kLogWarning,
                    "Missing a string in RegkeyVersionFinder definition in json '" << kind << "'");
        continue;
      }
      set.Add(std::make_unique<RegKeyVersionFinder>(strings[0], strings[1], strings.size() == 3 ? strings[2] : L""));
    } else {
      UPDATER_LOG(kCategoryUpdateManager, kLogWarning, "Could not add Unknown Rule '" << kind << "'");
    }
  }
}

// The member is either plain text or an object with one text per platform. An object without the
// current platform falls back to its own data, which is empty for a JSON object. The folder macro
// is expanded before the placeholders, so "<pf64>/<name>" becomes the folder, a slash and the
// product's name.
std::string Scanner::PathValue(const pt::ptree& product, const pt::ptree& macro, const std::string& member,
                               const LocalProductInfo& record) const {
  const pt::ptree* value = Member(product, macro, member);
  if (value == nullptr || (value->empty() && value->data().empty())) return "";
  const auto per_platform = value->get_child_optional(pt::ptree::path_type(platform_, '\0'));
  const std::string text = per_platform ? per_platform->data() : value->data();
  return SubstitutePlaceholders(ExpandFolderMacro(text), record);
}

LocalProductInfo Scanner::Find(const ProductKey& key) {
  UPDATER_LOG(kCategoryUpdateManager, kLogInfo, "Searching for (" << key.id << ", " << key.type << ")");
  const auto stored = std::lower_bound(products_.begin(), products_.end(), key,
                                       [](const LocalProductInfo& product, const ProductKey& k) { return product.key < k; });
  // lower_bound gives the first key not less than the one sought, which may be a different
  // product.
  if (stored == products_.end() || stored->key != key) return LocalProductInfo(key, "", kVersionNotInstalled);

  // The record still holds the last search's result, so both changeable fields are renewed before
  // the finders run.
  stored->version = kVersionNotInstalled;
  stored->uninstaller_exists = PathExists(stored->uninstaller);
  const auto set = finders_.find(key);
  if (set != finders_.end()) {
    bool found = false;
    // `found` is not needed afterwards: the set writes "not_installed" itself when no finder found
    // anything.
    set->second.FindVersion(stored->version, found);
    UPDATER_LOG(kCategoryUpdateManager, kLogInfo,
                "Searching for " << key.id << ", Found " << stored->name << "/" << stored->version);
  }
  return *stored;
}

}  // namespace Vintrel::Engine
