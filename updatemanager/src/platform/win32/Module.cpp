#include "platform/Module.h"

#include <windows.h>

#include <cstdio>

namespace Vintrel::UpdateManager::Platform {

std::string ModuleFileName(const void* address) {
  HMODULE module = nullptr;
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<LPCSTR>(address), &module) == 0) {
    std::fprintf(stderr, "GetModuleHandle returned %d\n", static_cast<int>(GetLastError()));
    // The null handle names the executable.
    module = nullptr;
  }
  char buffer[MAX_PATH];
  const DWORD length = GetModuleFileNameA(module, buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return std::string(buffer, length);
}

}  // namespace Vintrel::UpdateManager::Platform
