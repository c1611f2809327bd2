// RegKeyVersionFinder: reads the version resource of a file in the folder a
// registry text value names.
#pragma once

#include <optional>
#include <string>

#include "scanner/VersionFinder.h"

namespace Vintrel::Engine {

class RegKeyVersionFinder : public VersionFinder {
 public:
  // `value_path` is the root name, the key path and the value name joined by
  // backslashes (or '/' before the value name).
  RegKeyVersionFinder(const std::wstring& value_path, const std::wstring& file_name, const std::wstring& subfolder);
  bool FindVersion(std::string& version, bool& found) override;

  const std::wstring& KeyPath() const { return key_path_; }
  const std::wstring& ValueName() const { return value_name_; }

 private:
  std::wstring key_path_;
  std::wstring value_name_;
  std::wstring file_name_;
  std::wstring subfolder_;
};

// The registry text `value_name` under `key_path` (root name first, compared
// without regard to case); nothing when it cannot be read.
std::optional<std::string> ReadRegistryText(const std::wstring& key_path, const std::wstring& value_name);

}  // namespace Vintrel::Engine
