#include "platform/Relaunch.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Vintrel::UpdateManager::Platform {

std::string ReplaceProcess(const std::vector<std::string>& arguments) {
  if (arguments.empty() || arguments[0].empty()) return "no program path";
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  return std::strerror(errno);
}

}  // namespace Vintrel::UpdateManager::Platform
