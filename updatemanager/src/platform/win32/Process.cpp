/*
 * Starts a program, waits for it and hands back its exit code. SpawnAndWait joins UTF-8 arguments
 * and widens them, then StartAndWait builds the command line and tries the given starter, turning
 * to the shell's elevation prompt only when Windows demands it. Both routes end in WaitForExit,
 * which owns the process handle from then on. Arguments are joined as they stand, so whoever
 * supplies them adds the quotes, as PackageInstallCommand does for its package.
 */
#include "platform/Process.h"

#include <windows.h>

// These build on windows.h.
#include <shellapi.h>

#include "platform/win32/ProcessStart.h"
#include "platform/win32/WideText.h"

namespace Vintrel::Engine::Platform {
namespace {

// The system's text for an error code, without its line end.
std::string ErrorText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // When no message was found, text is null and length 0, so the result falls back to a form such
  // as "error (740)".
  std::wstring message(text != nullptr ? text : L"", length);
  LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
    message.pop_back();
  }
  std::string narrow = Narrow(message, CP_UTF8);
  return (narrow.empty() ? "error" : narrow) + " (" + std::to_string(code) + ")";
}

// Blocks without a time limit and closes the handle, so callers must not use it afterwards.
int WaitForExit(HANDLE process) {
  WaitForSingleObject(process, INFINITE);
  DWORD exit_code = 0;
  GetExitCodeProcess(process, &exit_code);
  CloseHandle(process);
  return static_cast<int>(exit_code);
}

// The shell shows the elevation prompt and starts the program once the
// user agrees.
int StartElevatedAndWait(const std::wstring& program, const std::wstring& parameters, std::string* error) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // The first flag makes the shell return a process handle to wait on; the second makes the call
  // finish its work before it returns.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
  info.lpVerb = L"runas";
  info.lpFile = program.c_str();
  info.lpParameters = parameters.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) {
    const DWORD code = GetLastError();
    // Declining the prompt is an answer, not a failure to start, so `error` stays untouched.
    if (code == ERROR_CANCELLED) return static_cast<int>(ERROR_CANCELLED);
    if (error != nullptr) *error = "cannot be started with administrator rights: " + ErrorText(code);
    return kNotStarted;
  }
  // The shell can succeed without handing over a process, and then there is nothing to wait for.
  if (info.hProcess == nullptr) {
    if (error != nullptr) *error = "started with administrator rights, but cannot be waited for";
    return kNotStarted;
  }
  return WaitForExit(info.hProcess);
}

}  // namespace

DWORD CreateProcessStarter(const std::wstring& program, const std::wstring& command_line,
                           PROCESS_INFORMATION& started) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // CreateProcessW may write into its command line, so it gets a copy of its own.
  std::wstring writable = command_line;
  if (!CreateProcessW(program.c_str(), writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &started)) {
    return GetLastError();
  }
  return ERROR_SUCCESS;
}

int StartAndWait(ProcessStarter start, const std::wstring& program, const std::wstring& parameters,
                 std::string* error, int* system_error) {
  PROCESS_INFORMATION started{};
  const std::wstring command_line = L"\"" + program + L"\"" + (parameters.empty() ? L"" : L" " + parameters);
  const DWORD code = start(program, command_line, started);
  // The elevated route takes the bare parameters, because the shell receives the program
  // separately.
  if (code == kElevationRequired) return StartElevatedAndWait(program, parameters, error);
  if (code != ERROR_SUCCESS) {
    if (error != nullptr) *error = ErrorText(code);
    if (system_error != nullptr) *system_error = static_cast<int>(code);
    return kNotStarted;
  }
  // Only the process is waited for; the thread handle would otherwise leak.
  CloseHandle(started.hThread);
  return WaitForExit(started.hProcess);
}

// The arguments are joined with single blanks, as the C runtime's spawn
// joins them; the program comes first, quoted, so that a path with blanks
// stays one argument.
int SpawnAndWait(const std::string& program, const std::vector<std::string>& arguments, std::string* error,
                 int* system_error) {
  std::string parameters;
  for (const auto& argument : arguments) parameters += (parameters.empty() ? "" : " ") + argument;
  const std::wstring wide_program = Widen(program, kPathCodePage);
  const std::wstring wide_parameters = Widen(parameters, kPathCodePage);
  // Widen returns an empty string for invalid text too, so empty parameters are an error only when
  // there was something to convert.
  if (wide_program.empty() || (wide_parameters.empty() && !parameters.empty())) {
    if (error != nullptr) *error = "the command line is not valid UTF-8";
    return kNotStarted;
  }
  return StartAndWait(CreateProcessStarter, wide_program, wide_parameters, error, system_error);
}

// The text stays one element: SpawnAndWait puts it on the command line unchanged, and the started
// program does the splitting.
std::vector<std::string> SplitArguments(const std::string& text) {
  if (text.empty()) return {};
  return {text};
}

std::optional<Command> PackageInstallCommand(const std::string& package) {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  // A length of MAX_PATH or more is the size the buffer would have needed, not a path.
  if (length == 0 || length >= MAX_PATH) return std::nullopt;
  const std::string program = Narrow(std::wstring(folder, length) + L"\\msiexec.exe", kPathCodePage);
  if (program.empty()) return std::nullopt;
  return Command{program, {"/i", "\"" + package + "\""}};
}

}  // namespace Vintrel::Engine::Platform
