#include "host/Browser.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

namespace Vintrel::Updater::Host {

// xdg-open finds the desktop's browser. The updater's own files stay closed
// to it, and it is not waited for: a thread of its own collects it when it
// ends, so that it never lingers as a zombie child of the product that
// replaces the updater.
bool OpenInBrowser(const std::string& url) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  if (posix_spawn_file_actions_addclosefrom_np(&actions, 3) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return false;
  }
  std::string program = "xdg-open";
  std::string argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t child = 0;
  const int result = posix_spawnp(&child, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (result != 0) return false;
  std::thread([child] { waitpid(child, nullptr, 0); }).detach();
  return true;
}

}  // namespace Vintrel::Updater::Host
