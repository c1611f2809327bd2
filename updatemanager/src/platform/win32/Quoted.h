// One argument of a Windows command line. The C runtime's spawn and exec
// calls join their arguments with single blanks, so each is wrapped in
// double quotes to arrive as one argument, as JUCE's String::quoted does: a
// quote in front unless there is one, and one behind unless there is one.
#pragma once

#include <string>

namespace Vintrel::UpdateManager::Platform {

std::string Quoted(const std::string& argument);

}  // namespace Vintrel::UpdateManager::Platform
