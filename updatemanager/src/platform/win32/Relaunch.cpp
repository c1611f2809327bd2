#include "platform/Relaunch.h"

#include <process.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>

#include "platform/win32/CommandLineArgument.h"
#include "platform/win32/WideText.h"

namespace Vintrel::Engine::Platform {

// The C runtime joins the arguments into one command line, which the
// program splits again: each is escaped so that it arrives exactly as given,
// quotes and trailing backslashes included.
std::string ReplaceProcess(const std::vector<std::string>& arguments, const Environment& environment) {
  if (arguments.empty() || arguments[0].empty()) return "no program path";
  // The C runtime's wide environment is the one _wexecv hands on.
  for (const auto& [name, value] : environment) {
    _wputenv_s(Widen(name, CP_UTF8).c_str(), Widen(value, CP_UTF8).c_str());
  }
  // Wide, as every path: the arguments are UTF-8, which the narrow call
  // would read in the ANSI code page.
  std::vector<std::wstring> quoted;
  for (const auto& argument : arguments) {
    quoted.push_back(Widen(CommandLineArgument(argument), kPathCodePage));
    if (quoted.back().empty() && !argument.empty()) return "an argument is not valid UTF-8";
  }
  const std::wstring program = Widen(arguments[0], kPathCodePage);
  std::vector<const wchar_t*> argv;
  for (const auto& argument : quoted) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  _wexecv(program.c_str(), argv.data());
  return std::strerror(errno);
}

}  // namespace Vintrel::Engine::Platform
