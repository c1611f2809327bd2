#include "log/ModulePath.h"

#include <cctype>

#include "platform/Module.h"

namespace Vintrel::Engine {

std::string GetDyLibFullPath() {
  // The function's own address identifies the module this code was linked into.
  return WithUpperCaseDriveLetter(Platform::ModuleFileName(reinterpret_cast<const void*>(&GetDyLibFullPath)));
}

std::string WithUpperCaseDriveLetter(std::string path) {
  // The size test comes first, so the indexing stays within the text; "c:" alone is left
  // unchanged.
  if (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/') &&
      std::isalpha(static_cast<unsigned char>(path[0]))) {
    path[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
  }
  return path;
}

}  // namespace Vintrel::Engine
