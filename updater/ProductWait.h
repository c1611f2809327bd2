// Which process an install waits for: the product that started the updater
// should have closed before its files are replaced.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/WatchedProcess.h"

namespace Vintrel::Updater {

// The longest an install waits for the product; then it goes ahead.
constexpr std::chrono::seconds kProductWait{30};

// The process to wait for: `wait_pid` (--wait-pid; 0 for none) when given,
// otherwise `parent`, the process that started the updater, unless that is
// a shell, a desktop or init (the updater run by hand). Nothing when that
// process has ended already or cannot be watched.
std::unique_ptr<Engine::Platform::WatchedProcess> ProcessToAwait(const std::optional<std::int64_t>& wait_pid,
                                                                 std::int64_t parent);

// Whether a process of that name is a shell, a desktop or init rather than
// a product.
bool IsShellOrInit(std::int64_t pid, const std::string& name);

// "Waiting for <name> to close...", the name being the process's program
// (or its number when the system does not tell).
std::string WaitingText(const Engine::Platform::WatchedProcess& process);

}  // namespace Vintrel::Updater
