#include "platform/Registry.h"

#include <windows.h>

#include "platform/win32/WideText.h"

namespace Vintrel::Engine::Platform {
namespace {

constexpr DWORD kValueBufferBytes = 4096;
constexpr std::size_t kTextBufferBytes = 2048;

HKEY RootKey(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::CurrentUser:
      return HKEY_CURRENT_USER;
    case RegistryRoot::LocalMachine:
      return HKEY_LOCAL_MACHINE;
    case RegistryRoot::ClassesRoot:
      return HKEY_CLASSES_ROOT;
  }
  return nullptr;
}

std::optional<std::string> ReadInView(HKEY root, const std::wstring& sub_key, const std::wstring& value_name,
                                      REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, sub_key.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return std::nullopt;
  // One more wide character than the buffer holds, so the text always ends.
  wchar_t value[kValueBufferBytes / sizeof(wchar_t) + 1] = {};
  DWORD type = 0;
  DWORD size = kValueBufferBytes;
  const LONG read = RegQueryValueExW(key, value_name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  if (read != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
  if (value[0] == L'\0') return std::string();
  std::string text = Narrow(value, CP_UTF8);
  if (text.empty() || text.size() >= kTextBufferBytes) return std::nullopt;
  return text;
}

}  // namespace

std::optional<std::string> ReadRegistryString(RegistryRoot root, const std::string& sub_key,
                                              const std::string& value_name) {
  const std::wstring key = Widen(sub_key, CP_UTF8);
  const std::wstring name = Widen(value_name, CP_UTF8);
  if ((key.empty() && !sub_key.empty()) || (name.empty() && !value_name.empty())) return std::nullopt;
  if (auto text = ReadInView(RootKey(root), key, name, KEY_WOW64_64KEY)) return text;
  // Named, not the process's own: a 64-bit process's own view is the
  // 64-bit one again, and 32-bit installers write to the other.
  return ReadInView(RootKey(root), key, name, KEY_WOW64_32KEY);
}

}  // namespace Vintrel::Engine::Platform
