/*
 * Runs a program with the caller's environment and blocks until it ends, turning its wait status
 * into one exit code. Also splits a text into arguments, and offers no package install command on
 * this platform.
 */
#include "platform/Process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <sstream>

extern char** environ;

namespace Vintrel::Engine::Platform {

int SpawnAndWait(const std::string& program, const std::vector<std::string>& arguments, std::string* error,
                 int* system_error) {
  std::vector<char*> argv;
  // posix_spawn takes char* but does not change the strings. The pointers belong to `program` and
  // `arguments`, which outlive the call.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  // The installer starts with standard input, output and error only: never
  // the log file, the server connection or the window's sockets.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t child = 0;
  const int failure = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failure != 0) {
    if (error != nullptr) *error = std::strerror(failure);
    if (system_error != nullptr) *system_error = failure;
    return kNotStarted;
  }

  int status = 0;
  // A signal handled by this process can interrupt the wait, which is then taken up again; giving
  // up would leave the child unreaped.
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return kNotStarted;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // The shell's convention: a child killed by SIGKILL, signal 9, gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return kNotStarted;
}

std::vector<std::string> SplitArguments(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  // Splits at whitespace only and gives quotes no meaning: --dir "a b" becomes three words, with
  // the quote marks kept.
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::optional<Command> PackageInstallCommand(const std::string&) { return std::nullopt; }

}  // namespace Vintrel::Engine::Platform
