#include "platform/Relaunch.h"

#include <unistd.h>

namespace Vintrel::UpdateManager::Platform {

void ReplaceProcess(const std::vector<std::string>& arguments) {
  if (arguments.empty() || arguments[0].empty()) return;
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
}

}  // namespace Vintrel::UpdateManager::Platform
