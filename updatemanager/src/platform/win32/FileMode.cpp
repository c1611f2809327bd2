#include "platform/FileMode.h"

namespace Vintrel::Engine::Platform {

// Windows runs a program by its name and keeps no permission bits.
bool MakeExecutable(const std::string&) { return true; }

bool SetPermissions(const std::string&, unsigned) { return true; }

std::optional<std::string> WritableByOthersThan(const std::string&, unsigned) { return std::nullopt; }

}  // namespace Vintrel::Engine::Platform
