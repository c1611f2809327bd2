#include "platform/FileStream.h"

#include "platform/win32/WideText.h"

namespace Vintrel::UpdateManager::Platform {

// A name that is not valid UTF-8 opens nothing: the stream is left failed.
void OpenFileStream(std::ifstream& stream, const std::string& path, std::ios::openmode mode) {
  const std::wstring wide = Widen(path, kPathCodePage);
  if (wide.empty()) {
    stream.setstate(std::ios::failbit);
    return;
  }
  stream.open(wide.c_str(), mode);
}

void OpenFileStream(std::ofstream& stream, const std::string& path, std::ios::openmode mode) {
  const std::wstring wide = Widen(path, kPathCodePage);
  if (wide.empty()) {
    stream.setstate(std::ios::failbit);
    return;
  }
  stream.open(wide.c_str(), mode);
}

}  // namespace Vintrel::UpdateManager::Platform
