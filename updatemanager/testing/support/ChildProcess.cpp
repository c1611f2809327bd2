/*
 * Starts a program with fork and execve, its output sent to files, and tracks it until it ends.
 * Running does the reaping and stores the exit code and peak memory; Wait polls it, and the
 * destructor uses it to decide whether to kill.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "support/WaitFor.h"

extern char** environ;

namespace Vintrel::Engine::Testing {

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::map<std::string, std::optional<std::string>>& environment,
                           const std::string& stdout_path, const std::string& stderr_path) {
  // Everything the child needs is built before fork: only async-signal-safe
  // calls may follow it in a process with threads.
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable(*entry);
    // Names in `environment` are left out here and set below, so an override never stands beside
    // the inherited value.
    if (environment.count(variable.substr(0, variable.find('='))) == 0) variables.push_back(variable);
  }
  for (const auto& [name, value] : environment) {
    if (value) variables.push_back(name + "=" + *value);
  }
  std::vector<char*> envp;
  // These pointers lead into the strings of `variables`, which must not change from here until
  // execve.
  for (auto& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::vector<std::string> arguments(argv);
  std::vector<char*> args;
  for (auto& argument : arguments) args.push_back(argument.data());
  args.push_back(nullptr);

  const int out = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) throw std::runtime_error("cannot create " + stdout_path);
  const int err = stderr_path.empty() ? -1 : open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  pid_ = fork();
  if (pid_ == 0) {
    // The copies made by dup2 lack the close-on-exec flag, so the streams survive execve while the
    // original descriptors close.
    dup2(out, STDOUT_FILENO);
    if (err >= 0) dup2(err, STDERR_FILENO);
    execve(args[0], args.data(), envp.data());
    // Reached only when execve fails; _exit avoids running the parent's exit handlers in the
    // child, and Wait then reports 127.
    _exit(127);
  }
  close(out);
  if (err >= 0) close(err);
  if (pid_ < 0) throw std::runtime_error("fork failed");
}

ChildProcess::~ChildProcess() {
  if (Running()) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

bool ChildProcess::Running() {
  // Once reaped, the pid may belong to another process, so it is not waited for again.
  if (exit_code_ || pid_ <= 0) return false;
  int status = 0;
  rusage usage{};
  if (wait4(pid_, &status, WNOHANG, &usage) != pid_) return true;
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  peak_kib_ = usage.ru_maxrss;
  return false;
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds deadline) {
  WaitFor([this] { return !Running(); }, deadline);
  return exit_code_;
}

}  // namespace Vintrel::Engine::Testing
