// The relaunch's command line, split as Windows splits it: every argument
// comes back exactly as it was given.
#include <gtest/gtest.h>
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/win32/CommandLineArgument.h"

namespace Vintrel::Engine::Platform {
namespace {

// Widens character by character, which is right only for ASCII text such as the arguments below.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::vector<std::wstring> Split(const std::string& command_line) {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(Wide(command_line).c_str(), &count);
  // The strings are copied out before LocalFree releases the single block that holds argv and its
  // text.
  std::vector<std::wstring> arguments(argv, argv + count);
  LocalFree(argv);
  return arguments;
}

TEST(CommandLineArgument, ArrivesAsGiven) {
  const std::vector<std::string> arguments = {
      "plain",
      "with blank",
      "",
      "\"quoted\"",
      "in \"the\" middle",
      "a\\\"b",
      "C:\\folder with blank\\",
      "two\\\\",
      "\\\\server\\share",
      "tab\there",
      "\"",
      "\\",
  };

  std::string all = "product.exe";
  for (const auto& argument : arguments) {
    // A program name goes first because CommandLineToArgvW splits the first item by simpler rules,
    // without backslash escapes.
    const auto split = Split("product.exe " + CommandLineArgument(argument));
    ASSERT_EQ(split.size(), 2u) << CommandLineArgument(argument);
    EXPECT_EQ(split[1], Wide(argument)) << CommandLineArgument(argument);
    all += " " + CommandLineArgument(argument);
  }
  // On a shared line a lost closing quote would swallow the next argument. The folder ending in a
  // backslash would cause that if the backslash were not doubled before its quote.
  const auto split = Split(all);
  ASSERT_EQ(split.size(), arguments.size() + 1) << all;
  for (std::size_t i = 0; i < arguments.size(); ++i) EXPECT_EQ(split[i + 1], Wide(arguments[i])) << i;
}

}  // namespace
}  // namespace Vintrel::Engine::Platform
