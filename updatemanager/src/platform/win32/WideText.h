// Between the program's narrow text and the wide text of the Windows API.
// Paths are narrow in the ANSI code page, as the C runtime and Boost take
// them; names the program writes itself (registry keys) are UTF-8.
#pragma once

#include <string>

namespace Vintrel::UpdateManager::Platform {

// Empty when `text` is not valid in `code_page`.
std::wstring Widen(const std::string& text, unsigned code_page);

// `text` in `code_page`; empty when some character has no place there.
std::string Narrow(const std::wstring& text, unsigned code_page);

}  // namespace Vintrel::UpdateManager::Platform
