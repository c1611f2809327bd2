#include "platform/AppendFile.h"

#include <windows.h>

#include "platform/win32/WideText.h"

namespace Vintrel::Engine::Platform {

namespace {
HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
}  // namespace

AppendFile::~AppendFile() { Close(); }

bool AppendFile::Open(const std::string& path, bool shared) {
  Close();
  // The reparse point itself is opened, never what it points to; one found
  // in the file's place is refused below. The user's profile already keeps
  // the file to its owner. Not inheritable: started programs never hold it.
  const DWORD sharing = shared ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : FILE_SHARE_READ;
  const HANDLE file = CreateFileW(Widen(path, kPathCodePage).c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                  sharing, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileInformationByHandle(file, &information) == 0 ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    CloseHandle(file);
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  size_at_open_ = (static_cast<std::int64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  return true;
}

bool AppendFile::Write(const char* data, std::size_t size) {
  while (size > 0) {
    const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD done = 0;
    if (WriteFile(AsHandle(handle_), data, chunk, &done, nullptr) == 0 || done == 0) return false;
    data += done;
    size -= done;
  }
  return true;
}

bool AppendFile::Close() {
  if (handle_ == kNoHandle) return true;
  const bool closed = CloseHandle(AsHandle(handle_)) != 0;
  handle_ = kNoHandle;
  return closed;
}

}  // namespace Vintrel::Engine::Platform
