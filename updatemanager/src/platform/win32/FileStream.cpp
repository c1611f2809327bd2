#include "platform/FileStream.h"

#include "platform/win32/WideText.h"

namespace Vintrel::Engine::Platform {
namespace {

// A name that is not valid UTF-8 opens nothing: the stream is left failed.
template <class Stream>
void OpenByWideName(Stream& stream, const std::string& path, std::ios::openmode mode) {
  const std::wstring wide = Widen(path, kPathCodePage);
  if (wide.empty()) {
    stream.setstate(std::ios::failbit);
    return;
  }
  stream.open(wide.c_str(), mode);
}

}  // namespace

void OpenFileStream(std::ifstream& stream, const std::string& path, std::ios::openmode mode) {
  OpenByWideName(stream, path, mode);
}

void OpenFileStream(std::ofstream& stream, const std::string& path, std::ios::openmode mode) {
  OpenByWideName(stream, path, mode);
}

}  // namespace Vintrel::Engine::Platform
