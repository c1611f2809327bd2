/*
 * Decides which process an install waits for and words the message about it. A process number
 * given explicitly is used without further checks; otherwise the parent is opened and its name
 * compared with a list of shells, desktops and system hosts, which are not waited for. A null
 * result means there is nothing to wait for.
 */
#include "ProductWait.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>

namespace Vintrel::Updater {

bool IsShellOrInit(std::int64_t pid, const std::string& name) {
  // Decided by number alone, whatever the name: 1 is init on Unix-like systems.
  if (pid <= 1) return true;
  std::string program = boost::algorithm::to_lower_copy(name);
  // The list has no extensions and is in lower case, so "PowerShell.EXE" is compared as
  // "powershell".
  if (boost::algorithm::ends_with(program, ".exe")) program.resize(program.size() - 4);
  // Shells and terminals on both systems, the desktops, service hosts and
  // init: what starts the updater when a person runs it by hand.
  static const char* const kStarters[] = {"sh",
                                          "bash",
                                          "dash",
                                          "zsh",
                                          "fish",
                                          "ksh",
                                          "mksh",
                                          "tcsh",
                                          "csh",
                                          "busybox",
                                          "cmd",
                                          "powershell",
                                          "pwsh",
                                          "explorer",
                                          "conhost",
                                          "wininit",
                                          "services",
                                          "svchost",
                                          "init",
                                          "systemd",
                                          "sudo",
                                          "su",
                                          "login",
                                          "sshd",
                                          "tmux: server",
                                          "screen",
                                          "xterm",
                                          "konsole",
                                          "gnome-terminal-",
                                          "gnome-shell",
                                          "plasmashell"};
  // The whole name must match: a product called "screenshot" is not taken for "screen".
  for (const char* starter : kStarters) {
    if (program == starter) return true;
  }
  return false;
}

std::unique_ptr<Engine::Platform::WatchedProcess> ProcessToAwait(const std::optional<std::int64_t>& wait_pid,
                                                                 std::int64_t parent) {
  // A given number settles the matter: 0 means no wait, and the shell test is skipped, so even a
  // shell can be waited for.
  if (wait_pid) return *wait_pid > 0 ? Engine::Platform::WatchedProcess::Open(*wait_pid) : nullptr;
  auto process = Engine::Platform::WatchedProcess::Open(parent);
  // The name comes from the opened process, so opening has to come first; a parent that is turned
  // down is released on return.
  if (process && IsShellOrInit(process->Pid(), process->Name())) return nullptr;
  return process;
}

std::string WaitingText(const Engine::Platform::WatchedProcess& process) {
  const std::string name = process.Name().empty() ? "process " + std::to_string(process.Pid()) : process.Name();
  return "Waiting for " + name + " to close...";
}

}  // namespace Vintrel::Updater
