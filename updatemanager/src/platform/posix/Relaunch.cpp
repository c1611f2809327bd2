#include "platform/Relaunch.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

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
  for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  CloseOnExecPastStandardError();
  execv(argv[0], argv.data());
  return std::strerror(errno);
}

}  // namespace Vintrel::Engine::Platform
