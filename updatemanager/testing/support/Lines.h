// Text of lines, each ended by a newline, as tests compare files and output.
#pragma once

#include <string>
#include <vector>

namespace Vintrel::Engine::Testing {

inline std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

}  // namespace Vintrel::Engine::Testing
