#include "platform/WatchedProcess.h"

#include <windows.h>

// These build on windows.h.
#include <tlhelp32.h>

#include "platform/win32/WideText.h"

namespace Vintrel::Engine::Platform {

namespace {

// The file name of the process's program ("product.exe").
std::string ProgramName(HANDLE process) {
  wchar_t path[MAX_PATH * 2];
  DWORD size = static_cast<DWORD>(sizeof path / sizeof path[0]);
  if (!QueryFullProcessImageNameW(process, 0, path, &size)) return "";
  const std::wstring full(path, size);
  const std::size_t slash = full.find_last_of(L"\\/");
  return Narrow(slash == std::wstring::npos ? full : full.substr(slash + 1), CP_UTF8);
}

}  // namespace

std::unique_ptr<WatchedProcess> WatchedProcess::Open(std::int64_t pid) {
  if (pid <= 0 || static_cast<DWORD>(pid) == GetCurrentProcessId()) return nullptr;
  // The handle keeps the process's number from passing to another.
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return nullptr;
  // A process started after this one cannot be the one that started it:
  // its number passed on before it could be held.
  FILETIME created{}, self_created{}, unused{};
  const bool later = GetProcessTimes(process, &created, &unused, &unused, &unused) &&
                     GetProcessTimes(GetCurrentProcess(), &self_created, &unused, &unused, &unused) &&
                     CompareFileTime(&created, &self_created) > 0;
  if (later || WaitForSingleObject(process, 0) == WAIT_OBJECT_0) {
    CloseHandle(process);
    return nullptr;
  }
  return std::unique_ptr<WatchedProcess>(
      new WatchedProcess(pid, reinterpret_cast<std::intptr_t>(process), ProgramName(process)));
}

WatchedProcess::WatchedProcess(std::int64_t pid, std::intptr_t handle, std::string name)
    : pid_(pid), handle_(handle), name_(std::move(name)) {}

WatchedProcess::~WatchedProcess() { CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

bool WatchedProcess::Ended() { return WaitForSingleObject(reinterpret_cast<HANDLE>(handle_), 0) == WAIT_OBJECT_0; }

std::int64_t ParentProcessId() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  std::int64_t parent = 0;
  const DWORD self = GetCurrentProcessId();
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == self) {
      parent = entry.th32ParentProcessID;
      break;
    }
  }
  CloseHandle(snapshot);
  return parent;
}

}  // namespace Vintrel::Engine::Platform
