/*
 * Converts the UTF-8 address to UTF-16 and leaves the choice of program to the shell's "open"
 * verb.
 */
#include "host/Browser.h"

#include <windows.h>
#include <shellapi.h>

namespace Vintrel::Updater::Host {

bool OpenInBrowser(const std::string& url) {
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, url.data(), static_cast<int>(url.size()), nullptr, 0);
  // Invalid UTF-8 and an empty address both give 0 here.
  if (length <= 0) return false;
  // The count has no terminator in it, as the source size was given.
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, url.data(), static_cast<int>(url.size()), wide.data(), length);
  // Above 32 is success, as the function has always reported it.
  const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return result > 32;
}

}  // namespace Vintrel::Updater::Host
