// Reading text values from the system registry. Part of the platform layer.
// On POSIX the registry is a small file-backed store: one JSON file per root
// in $UPDATER_REGISTRY_DIR (default $XDG_CONFIG_HOME/updater/registry),
// described in the README.
#pragma once

#include <optional>
#include <string>

namespace Vintrel::Engine::Platform {

enum class RegistryRoot { CurrentUser, LocalMachine, ClassesRoot };

// The REG_SZ value `value_name` of `sub_key` (backslash-separated; both
// names UTF-8), as UTF-8 text. Nothing when the key or value is missing, is
// of another type, or does not fit the 4096-byte value buffer or 2047 bytes
// of text.
// The 64-bit view is tried first, then the 32-bit view.
std::optional<std::string> ReadRegistryString(RegistryRoot root, const std::string& sub_key,
                                              const std::string& value_name);

}  // namespace Vintrel::Engine::Platform
