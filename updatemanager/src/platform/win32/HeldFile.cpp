/*
 * Keeps a file open so that it stays the same while the object lives, and tells whether a path
 * leads to that very file. The constructor reports no error, so callers ask IsOpen afterwards. The
 * comparison goes by file identity, not by the text of the paths.
 */
#include "platform/HeldFile.h"

#include <windows.h>

#include "platform/win32/WideText.h"

namespace Vintrel::Engine::Platform {
namespace {

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Volume serial number and file index together identify a file, so another spelling of the path or
// a hard link matches too. Both handles are open during the comparison, so neither index can be
// given to another file meanwhile.
bool SameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION first{};
  BY_HANDLE_FILE_INFORMATION second{};
  return GetFileInformationByHandle(a, &first) != 0 && GetFileInformationByHandle(b, &second) != 0 &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

}  // namespace

// Held without write or delete sharing: while it is held nobody can change,
// rename or remove the file, so its own name keeps naming it.
HeldFile::HeldFile(const std::string& path) {
  const HANDLE file = CreateFileW(Widen(path, kPathCodePage).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  handle_ = reinterpret_cast<std::intptr_t>(file);
  held_path_ = path;
}

HeldFile::~HeldFile() {
  if (handle_ != kNoHandle) CloseHandle(AsHandle(handle_));
}

bool HeldFile::IsOpen() const { return handle_ != kNoHandle; }

bool HeldFile::IsNamedBy(const std::string& path) const {
  if (handle_ == kNoHandle) return false;
  // Asks for attributes only, which the held handle's refusal to share writing and deleting does
  // not block.
  const HANDLE named = CreateFileW(Widen(path, kPathCodePage).c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  const bool same = SameFile(AsHandle(handle_), named);
  CloseHandle(named);
  return same;
}

}  // namespace Vintrel::Engine::Platform
