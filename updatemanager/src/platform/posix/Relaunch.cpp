#include "platform/Relaunch.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace Vintrel::Engine::Platform {

namespace {

// Every descriptor past standard error closes at the exec, whoever opened
// it (the log, the window's sockets, a library's): the product starts with
// standard input, output and error only. They stay open should the exec
// fail.
void CloseOnExecPastStandardError() {
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return;
  while (const dirent* entry = readdir(folder)) {
    const int descriptor = std::atoi(entry->d_name);
    if (descriptor > 2 && descriptor != dirfd(folder)) {
      fcntl(descriptor, F_SETFD, fcntl(descriptor, F_GETFD) | FD_CLOEXEC);
    }
  }
  closedir(folder);
}

}  // namespace

std::string ReplaceProcess(const std::vector<std::string>& arguments, const Environment& environment) {
  if (arguments.empty() || arguments[0].empty()) return "no program path";
  // The program's environment is built beside the process's own, never
  // written into it: another thread (a report still being sent) may be
  // reading it.
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string text = *variable;
    const std::string name = text.substr(0, text.find('='));
    const bool replaced = std::any_of(environment.begin(), environment.end(),
                                      [&](const auto& entry) { return entry.first == name; });
    if (!replaced) variables.push_back(text);
  }
  for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  CloseOnExecPastStandardError();
  execve(argv[0], argv.data(), envp.data());
  return std::strerror(errno);
}

}  // namespace Vintrel::Engine::Platform
