// Folder macros: a text that begins with "<pf86>", "<pf64>", "<data>" or
// "<user>" has that token replaced by the matching known folder.
#pragma once

#include <string>

namespace Vintrel::Engine {

// Only a leading token is replaced; an unknown token, or a folder that
// cannot be found, leaves the text unchanged.
std::string ExpandFolderMacro(const std::string& text);

}  // namespace Vintrel::Engine
