#include "platform/KnownFolders.h"

#include <windows.h>

// These build on windows.h.
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/win32/WideText.h"

namespace Vintrel::Engine::Platform {
namespace {

// The folder in UTF-8, as the rest of the program takes paths, whatever the
// ANSI code page could hold. A path that does not convert is no path.
std::optional<std::string> ShellFolder(REFKNOWNFOLDERID id) {
  PWSTR wide = nullptr;
  if (FAILED(SHGetKnownFolderPath(id, 0, nullptr, &wide)) || wide == nullptr) {
    CoTaskMemFree(wide);
    return std::nullopt;
  }
  const std::wstring folder(wide);
  CoTaskMemFree(wide);
  std::string path = Narrow(folder, kPathCodePage);
  if (path.empty()) {
    std::printf("GetLastError after WideCharToMultiByte returned %u\n", static_cast<unsigned>(GetLastError()));
    return std::nullopt;
  }
  return path;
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

std::optional<std::string> StateFolder() {
  // The wide variable: the narrow one is in the ANSI code page.
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  const std::string variable = local != nullptr ? Narrow(local, kPathCodePage) : "";
  std::optional<std::string> folder = !variable.empty() ? std::optional<std::string>(variable)
                                                        : ShellFolder(FOLDERID_LocalAppData);
  if (!folder) return std::nullopt;
  return *folder + "\\Updater";
}

std::optional<std::string> LogFilePath() {
  const auto folder = StateFolder();
  if (!folder) return std::nullopt;
  return *folder + "\\updater.log";
}

std::optional<std::string> SystemTrustedKeysFile() { return std::nullopt; }

}  // namespace Vintrel::Engine::Platform
