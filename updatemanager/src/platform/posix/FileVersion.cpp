#include "platform/FileVersion.h"

namespace Vintrel::UpdateManager::Platform {

std::optional<FileVersionWords> ReadFileVersion(const std::string& path) { return ReadPeFileVersion(path); }

}  // namespace Vintrel::UpdateManager::Platform
