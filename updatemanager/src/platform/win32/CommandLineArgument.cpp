#include "platform/win32/CommandLineArgument.h"

namespace Vintrel::Engine::Platform {

// Backslashes are literal unless they precede a quote: there each one is
// doubled and the quote escaped, and so are those before the closing quote.
std::string CommandLineArgument(const std::string& argument) {
  std::string escaped = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      escaped.append(backslashes * 2 + 1, '\\');
    } else {
      escaped.append(backslashes, '\\');
    }
    escaped.push_back(c);
    backslashes = 0;
  }
  escaped.append(backslashes * 2, '\\');
  escaped.push_back('"');
  return escaped;
}

}  // namespace Vintrel::Engine::Platform
