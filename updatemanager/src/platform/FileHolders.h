// Which processes hold a file, for a failure that can name them: an
// installer or an unpack that met a file in use. Part of the platform layer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vintrel::Engine::Platform {

struct FileHolder {
  std::int64_t pid = 0;
  // The application's name as the system gives it.
  std::string name;
};

// The other processes that have the file at `path` open or mapped; empty
// when there are none or the system does not tell.
std::vector<FileHolder> FileHolders(const std::string& path);

// Whether the system error `code` (errno, or a Windows error code) may say
// that a file is in use by another process (FileHolders tells by whom).
bool IsFileInUse(int code);

}  // namespace Vintrel::Engine::Platform
