// What kind of file a path names. Part of the platform layer.
#pragma once

#include <string>

namespace Vintrel::Engine::Platform {

// Whether `path`, links followed, names a regular file: not a FIFO or a
// device, whose reading may wait for ever for a writer, nor a folder. False
// when it names nothing or cannot be looked at. Only looks: nothing is read.
bool IsRegularFile(const std::string& path);

}  // namespace Vintrel::Engine::Platform
