// KnownFolderPath: resolves one of the system's known folders for the whole
// library (Downloads, profile, program data, program files).
#pragma once

#include <string>

#include "platform/KnownFolders.h"

namespace Vintrel::Engine {

using KnownFolder = Platform::KnownFolder;

// On success `path` holds the folder; on failure it is left unchanged.
bool KnownFolderPath(KnownFolder folder, std::string& path);

}  // namespace Vintrel::Engine
