/*
 * Maps a whole file into memory, either an existing one for reading or a new one of a given size
 * for writing. Opening and creating both release whatever the object held before, then fill the
 * same state: file handle, mapping, view and size. Release tears that state down and drops errors,
 * while Close does the same but reports them, so a writer learns there whether letting go
 * succeeded.
 */
#include "platform/MappedFile.h"

#include <windows.h>

#include "platform/win32/WideText.h"

namespace Vintrel::Engine::Platform {

namespace {

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

std::string Reason(DWORD code) {
  char text[256] = {};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                      text, sizeof text, nullptr);
  std::string reason(text, length);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ')) {
    reason.pop_back();
  }
  // When the system has no text for the code, length is 0 and the number stands in, as in "error
  // 5".
  return reason.empty() ? "error " + std::to_string(code) : reason;
}

}  // namespace

MappedFile::~MappedFile() { Release(); }

// Each member is reset once let go, so a second call, such as the destructor's after Close, does
// nothing.
void MappedFile::Release() {
  if (data_ != nullptr) UnmapViewOfFile(data_);
  data_ = nullptr;
  if (mapping_ != 0) CloseHandle(AsHandle(mapping_));
  mapping_ = 0;
  if (handle_ != kNoHandle) CloseHandle(AsHandle(handle_));
  handle_ = kNoHandle;
  size_ = 0;
}

bool MappedFile::OpenForReading(const std::string& path, std::string& error) {
  Release();
  // The reparse point itself is opened, never what it points to, and refused.
  const HANDLE file = CreateFileW(Widen(path, kPathCodePage).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = Reason(GetLastError());
    return false;
  }
  // Stored before the checks below, so that Release closes the file when they refuse it.
  handle_ = reinterpret_cast<std::intptr_t>(file);
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileInformationByHandle(file, &information) == 0 || GetFileType(file) != FILE_TYPE_DISK ||
      (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    error = "not a regular file";
    Release();
    return false;
  }
  // The high half is widened before the shift: high 1 and low 5 give 4294967301.
  size_ = (static_cast<std::int64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  // Windows refuses to map an empty file, so one counts as open with a null data_.
  return size_ == 0 || Map(false, error);
}

bool MappedFile::Create(const std::string& path, std::int64_t size, std::string& error) {
  Release();
  const HANDLE file = CreateFileW(Widen(path, kPathCodePage).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = Reason(GetLastError());
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  size_ = size;
  return size_ == 0 || Map(true, error);
}

bool MappedFile::Map(bool writable, std::string& error) {
  // A writable mapping's size extends the file, its clusters allocated now:
  // a full disk fails here.
  const HANDLE mapping =
      CreateFileMappingW(AsHandle(handle_), nullptr, writable ? PAGE_READWRITE : PAGE_READONLY,
                         static_cast<DWORD>(size_ >> 32), static_cast<DWORD>(size_ & 0xFFFFFFFF), nullptr);
  if (mapping != nullptr) {
    mapping_ = reinterpret_cast<std::intptr_t>(mapping);
    data_ = static_cast<unsigned char*>(MapViewOfFile(mapping, writable ? FILE_MAP_WRITE : FILE_MAP_READ, 0, 0, 0));
  }
  if (data_ == nullptr) {
    // Read before Release, whose own calls may replace the last error.
    error = Reason(GetLastError());
    Release();
    return false;
  }
  return true;
}

bool MappedFile::Close(std::string& error) {
  bool written = true;
  if (data_ != nullptr && UnmapViewOfFile(data_) == 0) {
    error = Reason(GetLastError());
    written = false;
  }
  data_ = nullptr;
  if (mapping_ != 0) CloseHandle(AsHandle(mapping_));
  mapping_ = 0;
  // The handle is closed even when unmapping failed; testing `written` last keeps the first error.
  if (handle_ != kNoHandle && CloseHandle(AsHandle(handle_)) == 0 && written) {
    error = Reason(GetLastError());
    written = false;
  }
  handle_ = kNoHandle;
  size_ = 0;
  return written;
}

}  // namespace Vintrel::Engine::Platform
