/*
 * Turns a folder token at the start of a text into the real folder path, and hands back any text
 * it cannot resolve as it came.
 */
#include "scanner/FolderMacros.h"

#include "foundation/KnownFolderPath.h"

namespace Vintrel::Engine {

std::string ExpandFolderMacro(const std::string& text) {
  if (text.empty() || text[0] != '<') return text;
  const auto close = text.find('>');
  if (close == std::string::npos) return text;
  const std::string token = text.substr(0, close + 1);
  KnownFolder folder;
  if (token == "<pf86>") {
    folder = KnownFolder::ProgramFilesX86;
  } else if (token == "<pf64>") {
    folder = KnownFolder::ProgramFilesX64;
  } else if (token == "<data>") {
    folder = KnownFolder::ProgramData;
  } else if (token == "<user>") {
    folder = KnownFolder::Profile;
  } else {
    return text;
  }
  std::string path;
  if (!KnownFolderPath(folder, path)) return text;
  // The rest follows with its own separator: "<data>/App" becomes the folder path plus "/App".
  return path + text.substr(close + 1);
}

}  // namespace Vintrel::Engine
