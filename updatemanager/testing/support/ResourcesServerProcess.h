// The reference resources server, started as a child process: on a port of
// its own choosing unless told otherwise, its output in files of a folder of
// its own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace Vintrel::Engine::Testing {

class ResourcesServerProcess {
 public:
  // Starts `binary` with `arguments` and waits until it serves or ends.
  ResourcesServerProcess(const std::string& binary, const std::vector<std::string>& arguments);

  // The port it serves on; nothing when it ended instead.
  std::optional<std::uint16_t> Port() const { return port_; }
  // Its exit code once ended; nothing while it serves.
  std::optional<int> ExitCode();
  // Sends `signal` and waits for the end: its exit code, or nothing when
  // it is still running after ten seconds.
  std::optional<int> Stop(int signal);
  std::string Output() const;
  std::string Errors() const;

 private:
  TempDir folder_;
  std::unique_ptr<ChildProcess> process_;
  std::optional<std::uint16_t> port_;
};

}  // namespace Vintrel::Engine::Testing
