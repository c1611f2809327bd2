/*
 * Opens streams by the path's bytes unchanged; failure shows only in the stream's state.
 */
#include "platform/FileStream.h"

namespace Vintrel::Engine::Platform {

void OpenFileStream(std::ifstream& stream, const std::string& path, std::ios::openmode mode) {
  stream.open(path, mode);
}

void OpenFileStream(std::ofstream& stream, const std::string& path, std::ios::openmode mode) {
  stream.open(path, mode);
}

}  // namespace Vintrel::Engine::Platform
