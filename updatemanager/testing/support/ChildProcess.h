// A program started by a test with an environment of the test's choosing and
// its standard output (and, when a path is given, its standard error) in
// files; killed if still running when destroyed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Vintrel::Engine::Testing {

class ChildProcess {
 public:
  // `environment` changes this process's environment: a value sets a
  // variable, nullopt removes it.
  ChildProcess(const std::vector<std::string>& argv,
               const std::map<std::string, std::optional<std::string>>& environment, const std::string& stdout_path,
               const std::string& stderr_path = "");
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  bool Running();
  // The exit code (128 + signal when killed), or nothing if still running
  // after `deadline`.
  std::optional<int> Wait(std::chrono::milliseconds deadline = std::chrono::seconds(30));
  // The most memory the program held at once (its peak resident set), in
  // KiB; known once it has ended.
  std::optional<long> PeakResidentKib() const { return peak_kib_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
  std::optional<long> peak_kib_;
};

}  // namespace Vintrel::Engine::Testing
