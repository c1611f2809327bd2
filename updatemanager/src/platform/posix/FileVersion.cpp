/*
 * Has no system call to ask, so the portable parser answers.
 */
#include "platform/FileVersion.h"

namespace Vintrel::Engine::Platform {

std::optional<FileVersionWords> ReadFileVersion(const std::string& path) { return ReadPeFileVersion(path); }

}  // namespace Vintrel::Engine::Platform
