// The path of the module (executable or library) holding this code, as the
// log engine and the resources report it.
#pragma once

#include <string>

namespace Vintrel::Engine {

// Full path of the module whose code calls it, drive letter in upper case.
std::string GetDyLibFullPath();

// "c:\x" and "c:/x" become "C:\x" and "C:/x"; any other text is unchanged.
std::string WithUpperCaseDriveLetter(std::string path);

}  // namespace Vintrel::Engine
