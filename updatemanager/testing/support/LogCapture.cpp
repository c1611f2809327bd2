/*
 * Remembers the log file's size when made and later reads only what lies beyond it.
 */
#include "support/LogCapture.h"

#include <sstream>

#include "log/Log.h"
#include "support/TempDir.h"

namespace Vintrel::Engine::Testing {

LogCapture::LogCapture() : path_(CLog::GetInstance()->LogFilePath()), start_(ReadFile(path_).size()) {}

std::string LogCapture::Text() const {
  const std::string all = ReadFile(path_);
  // A log now shorter than the starting size was cut or replaced, so all of it counts as new.
  return all.size() >= start_ ? all.substr(start_) : all;
}

std::vector<std::string> LogCapture::Messages() const {
  std::vector<std::string> messages;
  std::istringstream lines(Text());
  std::string line;
  const std::string separator = " | ";
  while (std::getline(lines, line)) {
    if (line.rfind("[LOG] ", 0) != 0) continue;
    std::size_t at = 0;
    // Skips four separators: "[LOG] a | b | c | d | x | y" yields "x | y", so separators inside
    // the message survive.
    for (int column = 0; column < 4 && at != std::string::npos; ++column) {
      at = line.find(separator, at);
      if (at != std::string::npos) at += separator.size();
    }
    if (at != std::string::npos) messages.push_back(line.substr(at));
  }
  return messages;
}

bool LogCapture::Contains(const std::string& text) const { return Text().find(text) != std::string::npos; }

}  // namespace Vintrel::Engine::Testing
