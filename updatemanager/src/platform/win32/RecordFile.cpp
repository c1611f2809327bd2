/*
 * Reads and replaces small record files as a whole. Reading gives the full content or nothing,
 * never a part. Writing fills a new file beside the target, closes it and only then renames it
 * over the target, so a failed write leaves the old record in place and the new file is deleted.
 */
#include "platform/RecordFile.h"

#include <windows.h>

#include <vector>

#include "platform/win32/WideText.h"

namespace Vintrel::Engine::Platform {

namespace {

// Call it right after the failing call, before another one replaces the last error.
std::string LastErrorText(const std::string& what) { return what + " (error " + std::to_string(GetLastError()) + ")"; }

}  // namespace

std::optional<std::string> ReadRecordFile(const std::string& path) {
  // The reparse point itself is opened, never what it points to; one found
  // in the file's place is refused below.
  const HANDLE file =
      CreateFileW(Widen(path, kPathCodePage).c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<std::string> content;
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information) != 0 &&
      (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0 &&
      information.nFileSizeHigh == 0 && information.nFileSizeLow <= kMaxRecordFileBytes) {
    // One byte more than allowed tells a file that grew since it was looked at.
    std::vector<char> buffer(kMaxRecordFileBytes + 1);
    // At most kMaxRecordFileBytes are in the buffer when a read starts, so at least one byte is
    // asked for and a count of 0 means the end of the file. Content is set only there; a read
    // error or an oversized file leaves it empty.
    std::size_t total = 0;
    for (;;) {
      DWORD done = 0;
      if (ReadFile(file, buffer.data() + total, static_cast<DWORD>(buffer.size() - total), &done, nullptr) == 0) break;
      if (done == 0) {
        content = std::string(buffer.data(), total);
        break;
      }
      total += done;
      if (total > kMaxRecordFileBytes) break;
    }
  }
  CloseHandle(file);
  return content;
}

bool WriteRecordFile(const std::string& path, const std::string& content, std::string& error) {
  // CREATE_NEW fails on anything already there, a reparse point included.
  std::string name;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (unsigned attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    // Process 1234 at tick 5000 tries "path.1234-5000", then a later attempt moves the last number
    // on.
    name = path + "." + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount() + attempt);
    file = CreateFileW(Widen(name, kPathCodePage).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // Only a name already taken is worth another attempt; other errors would come back each time.
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) {
    error = LastErrorText("cannot create a file beside it");
    return false;
  }
  const char* data = content.data();
  std::size_t left = content.size();
  bool written = true;
  while (left > 0 && written) {
    DWORD done = 0;
    // A write may take fewer bytes than asked, so the loop goes on from there; one that takes none
    // ends it.
    written = WriteFile(file, data, static_cast<DWORD>(left), &done, nullptr) != 0 && done > 0;
    data += done;
    left -= done;
  }
  if (!written) error = LastErrorText("cannot write " + name);
  // Closed before the rename, since the file was opened without sharing and could not be moved
  // while held.
  if (CloseHandle(file) == 0 && written) {
    written = false;
    error = LastErrorText("cannot write " + name);
  }
  // A reparse point at `path` is replaced, never followed.
  if (written &&
      MoveFileExW(Widen(name, kPathCodePage).c_str(), Widen(path, kPathCodePage).c_str(),
                  MOVEFILE_REPLACE_EXISTING) == 0) {
    written = false;
    error = LastErrorText("cannot rename " + name);
  }
  if (!written) DeleteFileW(Widen(name, kPathCodePage).c_str());
  return written;
}

}  // namespace Vintrel::Engine::Platform
