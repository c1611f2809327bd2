// File permission bits. Part of the platform layer; on systems without them
// these do nothing and succeed.
#pragma once

#include <string>

namespace Vintrel::UpdateManager::Platform {

// Adds the owner-execute bit, so a downloaded installer can be started.
bool MakeExecutable(const std::string& path);

// Sets the permission bits (rwx for owner, group, others) a file had when it
// was packed into an archive.
bool SetPermissions(const std::string& path, unsigned permissions);

}  // namespace Vintrel::UpdateManager::Platform
