#include "platform/KnownFolders.h"

#include <windows.h>

// These build on windows.h.
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>

namespace Vintrel::UpdateManager::Platform {
namespace {

constexpr int kPathBufferBytes = MAX_PATH;

// The folder in the ANSI code page, as the rest of the program takes paths.
// A path that does not convert without a default character is no path.
std::optional<std::string> ShellFolder(REFKNOWNFOLDERID id) {
  PWSTR wide = nullptr;
  if (FAILED(SHGetKnownFolderPath(id, 0, nullptr, &wide)) || wide == nullptr) {
    CoTaskMemFree(wide);
    return std::nullopt;
  }
  char buffer[kPathBufferBytes];
  BOOL used_default = FALSE;
  const int length = WideCharToMultiByte(CP_ACP, 0, wide, -1, buffer, kPathBufferBytes, nullptr, &used_default);
  CoTaskMemFree(wide);
  if (length == 0 || used_default) {
    std::printf("GetLastError after WideCharToMultiByte returned %u\n", static_cast<unsigned>(GetLastError()));
    return std::nullopt;
  }
  return std::string(buffer);
}

}  // namespace

std::optional<std::string> FindKnownFolder(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::Downloads:
      return ShellFolder(FOLDERID_Downloads);
    case KnownFolder::Profile:
      return ShellFolder(FOLDERID_Profile);
    case KnownFolder::ProgramData:
      return ShellFolder(FOLDERID_ProgramData);
    case KnownFolder::ProgramFilesX86:
      return ShellFolder(FOLDERID_ProgramFilesX86);
    case KnownFolder::ProgramFilesX64:
      return ShellFolder(FOLDERID_ProgramFilesX64);
  }
  return std::nullopt;
}

std::optional<std::string> LogFilePath() {
  const char* local = std::getenv("LOCALAPPDATA");
  std::optional<std::string> folder = local != nullptr && local[0] != '\0' ? std::optional<std::string>(local)
                                                                             : ShellFolder(FOLDERID_LocalAppData);
  if (!folder) return std::nullopt;
  return *folder + "\\Updater\\updater.log";
}

}  // namespace Vintrel::UpdateManager::Platform
