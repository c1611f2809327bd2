#include "platform/FileType.h"

#include <windows.h>

#include "platform/win32/WideText.h"

namespace Vintrel::Engine::Platform {

// A name may also reach a device ("CON") or a pipe ("\\.\pipe\..."), whose
// handle is of another type than a disk file's; a folder cannot be opened
// this way at all. Opened without any access, which neither reads nor
// waits. A name that is not UTF-8 is read in the ANSI code page, as a C
// runtime's narrow name is.
bool IsRegularFile(const std::string& path) {
  std::wstring wide = Widen(path, CP_UTF8);
  if (wide.empty()) wide = Widen(path, CP_ACP);
  if (wide.empty()) return false;
  const HANDLE file = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool regular = GetFileType(file) == FILE_TYPE_DISK;
  CloseHandle(file);
  return regular;
}

}  // namespace Vintrel::Engine::Platform
