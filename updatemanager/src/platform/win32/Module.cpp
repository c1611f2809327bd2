#include "platform/Module.h"

#include <windows.h>

#include <cstdio>

#include "platform/win32/WideText.h"

namespace Vintrel::Engine::Platform {
namespace {

// The longest path Windows knows, in wide characters.
constexpr std::size_t kLongestPath = 32768;

}  // namespace

std::string ModuleFileName(const void* address) {
  HMODULE module = nullptr;
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<LPCWSTR>(address), &module) == 0) {
    std::fprintf(stderr, "GetModuleHandle returned %d\n", static_cast<int>(GetLastError()));
    // The null handle names the executable.
    module = nullptr;
  }
  // A path that fills the buffer may have been cut: the buffer grows until
  // it holds the whole path.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    if (path.size() >= kLongestPath) return {};
    path.resize(path.size() * 2);
  }
  return Narrow(path, kPathCodePage);
}

}  // namespace Vintrel::Engine::Platform
