// Arguments of a Windows command line. The C runtime's spawn and exec calls
// join their arguments with single blanks; the started program splits that
// line again by the C runtime's rules.
#pragma once

#include <string>

namespace Vintrel::Engine::Platform {

// Quoted and escaped so that the C runtime's split gives back exactly
// `argument`: blanks, quotes, and backslashes before a quote or at the end.
std::string CommandLineArgument(const std::string& argument);

}  // namespace Vintrel::Engine::Platform
