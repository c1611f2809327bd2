// Strict conversion between UTF-8 text and wide strings.
#pragma once

#include <optional>
#include <string>

namespace Vintrel::Engine {

// Nothing for text that is not valid UTF-8.
std::optional<std::wstring> DecodeUtf8(const std::string& text);
std::string EncodeUtf8(const std::wstring& text);

}  // namespace Vintrel::Engine
