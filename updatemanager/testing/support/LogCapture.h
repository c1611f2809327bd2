// Reads the log lines written since it was made, from the real log file.
#pragma once

#include <string>
#include <vector>

namespace Vintrel::Engine::Testing {

class LogCapture {
 public:
  LogCapture();

  std::string Text() const;
  // Each line's message: the text after the column prefix.
  std::vector<std::string> Messages() const;
  bool Contains(const std::string& text) const;

 private:
  std::string path_;
  std::size_t start_;
};

}  // namespace Vintrel::Engine::Testing
