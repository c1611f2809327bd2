// The install id: 128 random bits that tell this installation from the
// others of a fleet, for staged rollouts. Kept in the updater's state folder
// (owner-only); it never leaves the machine: no request carries it and no
// log line names it.
#pragma once

#include <optional>
#include <string>

namespace Vintrel::Engine {

// The name of its file in the state folder.
constexpr char kInstallIdFile[] = "install-id";

// The install id as 32 lower-case hexadecimal digits, made and kept on first
// use (a file that holds anything else is replaced); nothing, with the
// reason in `error`, when it cannot be kept.
std::optional<std::string> InstallId(std::string& error);

}  // namespace Vintrel::Engine
