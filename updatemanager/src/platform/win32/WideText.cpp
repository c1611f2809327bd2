#include "platform/win32/WideText.h"

#include <boost/filesystem/detail/utf8_codecvt_facet.hpp>
#include <boost/filesystem/path.hpp>
#include <locale>

namespace Vintrel::Engine::Platform {
namespace {

// Boost.Filesystem turns narrow paths into the system's wide ones with the
// ANSI code page unless told otherwise: from the start of the program, it
// reads and writes them as UTF-8 like the rest of the platform layer.
const bool kUtf8Paths = [] {
  boost::filesystem::path::imbue(std::locale(std::locale(), new boost::filesystem::detail::utf8_codecvt_facet));
  return true;
}();

}  // namespace

std::wstring Widen(const std::string& text, unsigned code_page) {
  if (text.empty()) return {};
  const int length = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::string Narrow(const std::wstring& text, unsigned code_page) {
  if (text.empty()) return {};
  // UTF-8 reports what it cannot write as an error; other code pages put a
  // default character in its place.
  const bool utf8 = code_page == CP_UTF8;
  BOOL used_default = FALSE;
  const auto size = static_cast<int>(text.size());
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : 0;
  const int length = WideCharToMultiByte(code_page, flags, text.data(), size, nullptr, 0, nullptr,
                                         utf8 ? nullptr : &used_default);
  if (length <= 0 || used_default) return {};
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(code_page, flags, text.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

}  // namespace Vintrel::Engine::Platform
