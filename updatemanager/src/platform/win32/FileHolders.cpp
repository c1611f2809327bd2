#include "platform/FileHolders.h"

#include <windows.h>

// These build on windows.h.
#include <restartmanager.h>

#include "platform/win32/WideText.h"

namespace Vintrel::Engine::Platform {

std::vector<FileHolder> FileHolders(const std::string& path) {
  std::vector<FileHolder> holders;
  DWORD session = 0;
  WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
  if (RmStartSession(&session, 0, key) != ERROR_SUCCESS) return holders;
  std::wstring wide = Widen(path, CP_UTF8);
  LPCWSTR files[] = {wide.c_str()};
  if (RmRegisterResources(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS) {
    std::vector<RM_PROCESS_INFO> processes(8);
    UINT needed = 0;
    UINT count = static_cast<UINT>(processes.size());
    DWORD reasons = 0;
    DWORD result = RmGetList(session, &needed, &count, processes.data(), &reasons);
    if (result == ERROR_MORE_DATA) {
      // The list grew between the two calls at most by what it says now.
      processes.resize(needed);
      count = needed;
      result = RmGetList(session, &needed, &count, processes.data(), &reasons);
    }
    if (result == ERROR_SUCCESS) {
      const DWORD self = GetCurrentProcessId();
      for (UINT i = 0; i < count; ++i) {
        if (processes[i].Process.dwProcessId == self) continue;
        holders.push_back(FileHolder{processes[i].Process.dwProcessId, Narrow(processes[i].strAppName, CP_UTF8)});
      }
    }
  }
  RmEndSession(session);
  return holders;
}

bool IsFileInUse(int code) {
  // Replacing a running program or a loaded library is refused as access
  // denied: the Restart Manager tells whether a process holds it.
  return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION || code == ERROR_USER_MAPPED_FILE ||
         code == ERROR_ACCESS_DENIED;
}

}  // namespace Vintrel::Engine::Platform
