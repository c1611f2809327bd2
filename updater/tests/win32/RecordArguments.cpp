// A stand-in for an installer or a product in the Windows end-to-end test.
// Writes the arguments it was started with, one per line in UTF-8, to
// "<its own path>.args", then exits with the code in RECORD_EXIT_CODE (0
// when unset). The file appears whole: it is written beside and renamed.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return "";
  std::string result(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
  result.resize(static_cast<std::size_t>(size - 1));
  return result;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (length == 0 || length == MAX_PATH) return 100;
  const std::wstring record = std::wstring(self, length) + L".args";
  const std::wstring part = record + L".part";

  std::string text;
  for (int i = 1; i < argc; ++i) text += Utf8(argv[i]) + "\n";
  FILE* file = _wfopen(part.c_str(), L"wb");
  if (file == nullptr) return 101;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (std::fclose(file) != 0 || !written) return 102;
  if (!MoveFileExW(part.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING)) return 103;

  const char* code = std::getenv("RECORD_EXIT_CODE");
  return code == nullptr ? 0 : std::atoi(code);
}
