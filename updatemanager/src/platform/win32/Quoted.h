// Arguments of a Windows command line. The C runtime's spawn and exec calls
// join their arguments with single blanks; the started program splits that
// line again by the C runtime's rules.
#pragma once

#include <string>

namespace Vintrel::UpdateManager::Platform {

// Wrapped in double quotes: a quote in front unless there is one, and one
// behind unless the text, that front quote aside, ends with one. Enough for
// a file path, which holds no quote, to arrive as one argument.
std::string Quoted(const std::string& argument);

// Quoted and escaped so that the C runtime's split gives back exactly
// `argument`: blanks, quotes, and backslashes before a quote or at the end.
std::string Escaped(const std::string& argument);

}  // namespace Vintrel::UpdateManager::Platform
