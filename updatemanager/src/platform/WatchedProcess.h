// A process this one waits to end without being its parent: the product
// that started the updater, whose files an installer may have to replace.
// Part of the platform layer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Vintrel::Engine::Platform {

class WatchedProcess {
 public:
  // The process `pid`, held from now on so that its number cannot pass to
  // another process unseen; nothing when it has ended already or cannot be
  // watched.
  static std::unique_ptr<WatchedProcess> Open(std::int64_t pid);
  ~WatchedProcess();
  WatchedProcess(const WatchedProcess&) = delete;
  WatchedProcess& operator=(const WatchedProcess&) = delete;

  std::int64_t Pid() const { return pid_; }
  // The name of its program ("vintrel-product", "product.exe"); empty when
  // the system does not tell.
  const std::string& Name() const { return name_; }
  // Whether it has ended; never waits.
  bool Ended();

 private:
  WatchedProcess(std::int64_t pid, std::intptr_t handle, std::string name);

  std::int64_t pid_;
  // A pidfd or a process handle; -1 where only the number can be asked.
  std::intptr_t handle_;
  std::string name_;
};

// The process that started this one; 0 when the system does not tell.
std::int64_t ParentProcessId();

}  // namespace Vintrel::Engine::Platform
