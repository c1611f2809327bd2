#include "platform/Relaunch.h"

#include <process.h>

#include <cerrno>
#include <cstring>

#include "platform/win32/Quoted.h"

namespace Vintrel::UpdateManager::Platform {

// Each argument quoted: the C runtime joins them into one command line.
std::string ReplaceProcess(const std::vector<std::string>& arguments) {
  if (arguments.empty() || arguments[0].empty()) return "no program path";
  std::vector<std::string> quoted;
  for (const auto& argument : arguments) quoted.push_back(Quoted(argument));
  std::vector<const char*> argv;
  for (const auto& argument : quoted) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  _execv(arguments[0].c_str(), argv.data());
  return std::strerror(errno);
}

}  // namespace Vintrel::UpdateManager::Platform
