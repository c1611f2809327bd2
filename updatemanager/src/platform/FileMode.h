// File permission bits. Part of the platform layer; on systems without them
// these do nothing and succeed.
#pragma once

#include <optional>
#include <string>

namespace Vintrel::Engine::Platform {

// Adds the owner-execute bit, so a downloaded installer can be started.
bool MakeExecutable(const std::string& path);

// Sets the permission bits (rwx for owner, group, others) a file had when it
// was packed into an archive.
bool SetPermissions(const std::string& path, unsigned permissions);

// Who besides the user `owner` may change the file or folder at `path`: its
// owner when that is another user, else everyone when their write bit is
// set, else its group when its bit is ("owned by user 1000", "writable by
// everyone", "writable by its group"); nothing when only `owner` may. Links
// are followed, as a reader would follow them. A path that cannot be looked
// at says so. Systems without these bits answer nothing.
std::optional<std::string> WritableByOthersThan(const std::string& path, unsigned owner);

}  // namespace Vintrel::Engine::Platform
