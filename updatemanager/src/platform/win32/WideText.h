// Between the program's narrow text and the wide text of the Windows API.
// The program carries every text, paths included, as UTF-8: the ANSI code
// page cannot name every folder (a Chinese user name on a Western system).
// Boost.Filesystem is told so before any path is made.
#pragma once

#include <windows.h>

#include <string>

namespace Vintrel::Engine::Platform {

// How the program's narrow paths are encoded.
constexpr UINT kPathCodePage = CP_UTF8;

// Empty when `text` is not valid in `code_page`.
std::wstring Widen(const std::string& text, unsigned code_page);

// `text` in `code_page`; empty when some character has no place there.
std::string Narrow(const std::wstring& text, unsigned code_page);

}  // namespace Vintrel::Engine::Platform
