/*
 * Looks up a folder in the registry, joins the optional subfolder and the file name to it, and
 * reads that file's version resource. The constructor splits the value path once; each search then
 * reads the registry afresh through ReadRegistryText, so a moved installation is noticed. Text is
 * held wide and turned into UTF-8 for the registry and file calls.
 */
#include "scanner/RegKeyVersionFinder.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem/operations.hpp>
#include <optional>

#include "foundation/FileDigest.h"
#include "log/Log.h"
#include "platform/Registry.h"
#include "scanner/FileVersionFinder.h"
#include "foundation/Utf8.h"

namespace Vintrel::Engine {

namespace fs = boost::filesystem;

RegKeyVersionFinder::RegKeyVersionFinder(const std::wstring& value_path, const std::wstring& file_name,
                                         const std::wstring& subfolder)
    : file_name_(file_name), subfolder_(subfolder) {
  // The last separator of either kind divides key from value:
  // "HKEY_LOCAL_MACHINE\Software\App/Dir" gives the key "HKEY_LOCAL_MACHINE\Software\App" and the
  // value "Dir".
  const auto split = value_path.find_last_of(L"/\\");
  if (split == std::wstring::npos) {
    key_path_ = value_name_ = value_path;
  } else {
    key_path_ = value_path.substr(0, split);
    value_name_ = value_path.substr(split + 1);
  }
}

std::optional<std::string> ReadRegistryText(const std::wstring& key_path, const std::wstring& value_name) {
  const std::string key = EncodeUtf8(key_path);
  Platform::RegistryRoot root;
  if (boost::algorithm::istarts_with(key, "HKEY_CURRENT_USER")) {
    root = Platform::RegistryRoot::CurrentUser;
  } else if (boost::algorithm::istarts_with(key, "HKEY_LOCAL_MACHINE")) {
    root = Platform::RegistryRoot::LocalMachine;
  } else if (boost::algorithm::istarts_with(key, "HKEY_CLASSES_ROOT")) {
    root = Platform::RegistryRoot::ClassesRoot;
  } else {
    UPDATER_LOG(kCategoryExternal, kLogError,
                "Reg Key is none of {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT}. The registrykey could "
                "not be resolved.");
    return std::nullopt;
  }
  // The root name is already held in `root`, so the sub key starts after the first backslash; a
  // bare root gives an empty sub key.
  const auto backslash = key.find('\\');
  const std::string sub_key = backslash == std::string::npos ? "" : key.substr(backslash + 1);
  return Platform::ReadRegistryString(root, sub_key, EncodeUtf8(value_name));
}

bool RegKeyVersionFinder::FindVersion(std::string& version, bool& found) {
  found = false;
  const auto folder = ReadRegistryText(key_path_, value_name_);
  if (!folder) return false;
  fs::path file(*folder);
  if (!subfolder_.empty()) file /= EncodeUtf8(subfolder_);
  file /= EncodeUtf8(file_name_);
  // The registry value alone does not count as found. When it outlives the file, `found` stays
  // false and the product can still be reported as not installed.
  if (!PathExists(file)) return false;
  found = true;
  const std::string text = ReadFileVersionText(file.string());
  if (text.empty()) return false;
  version = text;
  UPDATER_LOG(kCategoryUpdateManager, kLogDebug,
              "RegKeyVersion: Found version " << version << " for item " << EncodeUtf8(key_path_) << "/"
                                              << EncodeUtf8(value_name_));
  return true;
}

}  // namespace Vintrel::Engine
