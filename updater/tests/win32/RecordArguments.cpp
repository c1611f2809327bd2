// A stand-in for an installer or a product in the Windows end-to-end test.
// Writes the arguments it was started with, one per line in UTF-8, to
// "<its own path>.args" (after UPDATER_RESULT, when it is set, to
// "<its own path>.result"), adds a line to "<its own path>.runs", then exits
// with the code in RECORD_EXIT_CODE (0 when unset): a list such as
// "1618,0" gives the first run's code, then the second's, the last one
// repeated. The arguments file appears whole: it is written beside and
// renamed.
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
  // Before the arguments file, whose appearance tells that the run is done.
  if (const wchar_t* result = _wgetenv(L"UPDATER_RESULT")) {
    FILE* out = _wfopen((std::wstring(self, length) + L".result").c_str(), L"wb");
    if (out == nullptr) return 106;
    std::fputs(Utf8(result).c_str(), out);
    if (std::fclose(out) != 0) return 107;
  }

  const std::wstring record = std::wstring(self, length) + L".args";
  const std::wstring part = record + L".part";

  std::string text;
  for (int i = 1; i < argc; ++i) text += Utf8(argv[i]) + "\n";
  FILE* file = _wfopen(part.c_str(), L"wb");
  if (file == nullptr) return 101;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (std::fclose(file) != 0 || !written) return 102;
  if (!MoveFileExW(part.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING)) return 103;

  // Runs before this one: the lines already in the runs file.
  const std::wstring runs_path = std::wstring(self, length) + L".runs";
  int earlier = 0;
  if (FILE* runs = _wfopen(runs_path.c_str(), L"rb")) {
    for (int c = std::fgetc(runs); c != EOF; c = std::fgetc(runs)) earlier += c == '\n' ? 1 : 0;
    std::fclose(runs);
  }
  FILE* runs = _wfopen(runs_path.c_str(), L"ab");
  if (runs == nullptr) return 104;
  std::fputs("run\n", runs);
  if (std::fclose(runs) != 0) return 105;

  const char* codes = std::getenv("RECORD_EXIT_CODE");
  if (codes == nullptr) return 0;
  std::string list = codes;
  for (int skipped = 0; skipped < earlier && list.find(',') != std::string::npos; ++skipped) {
    list = list.substr(list.find(',') + 1);
  }
  return std::atoi(list.c_str());
}
