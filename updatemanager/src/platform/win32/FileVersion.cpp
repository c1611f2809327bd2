/*
 * Reads the fixed file version from a file's version resource, as two 32-bit words that each pack
 * two 16-bit numbers. A file without such a resource gives nullopt.
 */
#include "platform/FileVersion.h"

#include <windows.h>

#include <vector>

#include "platform/win32/WideText.h"

namespace Vintrel::Engine::Platform {

std::optional<FileVersionWords> ReadFileVersion(const std::string& path) {
  const std::wstring wide = Widen(path, kPathCodePage);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(wide.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  std::vector<char> information(size);
  if (GetFileVersionInfoW(wide.c_str(), 0, size, information.data()) == 0) return std::nullopt;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The root block "\\" holds the fixed information. `fixed` points into `information`, so the
  // words are copied out before the buffer goes.
  if (VerQueryValueW(information.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) == 0 || fixed == nullptr ||
      length < sizeof(VS_FIXEDFILEINFO)) {
    return std::nullopt;
  }
  return FileVersionWords{fixed->dwFileVersionMS, fixed->dwFileVersionLS};
}

}  // namespace Vintrel::Engine::Platform
