#include "platform/win32/WideText.h"

#include <windows.h>

namespace Vintrel::UpdateManager::Platform {

std::wstring Widen(const std::string& text, unsigned code_page) {
  if (text.empty()) return {};
  const int length = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

}  // namespace Vintrel::UpdateManager::Platform
