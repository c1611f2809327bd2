#include "platform/Relaunch.h"

#include <process.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>

#include "platform/win32/Quoted.h"

namespace Vintrel::UpdateManager::Platform {

// The C runtime joins the arguments into one command line, which the
// program splits again: each is escaped so that it arrives exactly as given,
// quotes and trailing backslashes included.
std::string ReplaceProcess(const std::vector<std::string>& arguments, const Environment& environment) {
  if (arguments.empty() || arguments[0].empty()) return "no program path";
  // The C runtime's environment is the one _execv hands on.
  for (const auto& [name, value] : environment) _putenv_s(name.c_str(), value.c_str());
  std::vector<std::string> quoted;
  for (const auto& argument : arguments) quoted.push_back(Escaped(argument));
  std::vector<const char*> argv;
  for (const auto& argument : quoted) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  _execv(arguments[0].c_str(), argv.data());
  return std::strerror(errno);
}

}  // namespace Vintrel::UpdateManager::Platform
