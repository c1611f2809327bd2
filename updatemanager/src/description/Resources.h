// Resources: the process-wide facts about where the program runs, worked out
// once: the machine's program data folder, the name of the module holding
// this code, and the (never assigned) resources folder. Made on first use;
// read-only afterwards, so safe to read from any thread.
#pragma once

#include <optional>
#include <string>

#include "log/Singleton.h"

namespace Vintrel::Engine {

class Resources : public CSingleton<Resources> {
 public:
  Resources();
  // Builds from the answers of the system: the program data folder if it was
  // found, and the module's file name as the system gave it.
  Resources(const std::optional<std::string>& program_data, const std::string& module_file_name);

  const std::string& ProgramDataPath() const { return program_data_path_; }
  const std::string& ProductName() const { return product_name_; }
  // The resources folder; logs an error each time it is read while empty.
  std::string GetResourcesFolder() const;

 private:
  std::string program_data_path_;
  std::string product_name_;
  std::string resources_folder_;
};

// The path without the '/' and '\' at its end; empty when nothing else is left.
std::string WithoutTrailingSeparators(const std::string& path);

// The module's file name without folder and without its last extension.
std::string ProductNameFromModulePath(const std::string& module_path);

}  // namespace Vintrel::Engine
