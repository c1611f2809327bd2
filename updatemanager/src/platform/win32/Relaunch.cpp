#include "platform/Relaunch.h"

#include <process.h>

#include <cerrno>
#include <cstring>

namespace Vintrel::UpdateManager::Platform {
namespace {

// The C runtime joins the arguments with blanks into one command line, so
// each goes in double quotes to arrive as one argument.
std::string Quoted(const std::string& argument) {
  std::string quoted = argument;
  if (quoted.empty() || quoted.front() != '"') quoted.insert(quoted.begin(), '"');
  if (quoted.size() < 2 || quoted.back() != '"') quoted.push_back('"');
  return quoted;
}

}  // namespace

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
