/*
 * Works out where the program runs: the program data folder, and the product name taken from the
 * module's file name. The default constructor asks the system and hands the answers to the second
 * one, which logs and trims them, so the same steps can run on given values. An answer that was
 * not found ends up as an empty string.
 */
#include "description/Resources.h"

#include "foundation/KnownFolderPath.h"
#include "log/Log.h"
#include "log/ModulePath.h"

namespace Vintrel::Engine {
namespace {

std::optional<std::string> FindProgramData() {
  std::string path;
  if (!KnownFolderPath(KnownFolder::ProgramData, path)) return std::nullopt;
  return path;
}

}  // namespace

Resources::Resources() : Resources(FindProgramData(), GetDyLibFullPath()) {}

Resources::Resources(const std::optional<std::string>& program_data, const std::string& module_file_name)
    : program_data_path_(program_data.value_or(std::string())) {
  UPDATER_LOG(kCategoryDescription, kLogInfo, "[CONF] ProgramData Path : " << program_data_path_);
  // The optional is tested, not the string: a folder found with an empty path logs no error.
  if (!program_data) {
    UPDATER_LOG(kCategoryDescription, kLogError, "[CONF] ProgramData not found - Path : " << program_data_path_);
  }
  program_data_path_ = WithoutTrailingSeparators(program_data_path_);

  const std::string module_path = WithUpperCaseDriveLetter(module_file_name);
  UPDATER_LOG(kCategoryDescription, kLogNotice, "[CONF] GetDyLibFullPath filename:" << module_path);
  if (module_path.empty()) {
    UPDATER_LOG(kCategoryDescription, kLogNotice, "[CONF] DyLibFullPath not found - Path : " << module_path);
    return;
  }
  product_name_ = ProductNameFromModulePath(module_path);
  UPDATER_LOG(kCategoryDescription, kLogNotice, "[CONF] productname:" << product_name_);
}

std::string Resources::GetResourcesFolder() const {
  if (resources_folder_.empty()) {
    // Nothing in this program defines it; asking is not a fault.
    UPDATER_LOG(kCategoryDescription, kLogDebug, "Resources Folder not yet defined");
  }
  return resources_folder_;
}

std::string WithoutTrailingSeparators(const std::string& path) {
  // "C:\Data\/" becomes "C:\Data"; "/" alone has no other character and becomes empty.
  const auto last = path.find_last_not_of("/\\");
  return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

std::string ProductNameFromModulePath(const std::string& module_path) {
  // Windows paths separate folders with '\'; POSIX ones with '/'.
  const auto separator = module_path.find_last_of("\\/");
  std::string name = separator == std::string::npos ? module_path : module_path.substr(separator + 1);
  // The dot is looked for after the folder is cut off, so one in a folder name does not count:
  // "/opt/v1.2/tool.so" gives "tool", and "a.b.dll" gives "a.b".
  const auto dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

}  // namespace Vintrel::Engine
