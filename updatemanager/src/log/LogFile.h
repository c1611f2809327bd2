// LogFile: the file the log engine appends its lines to. It is opened on the
// first line, started afresh once it has grown past kLogFileLimit, and falls
// back to standard error when it cannot be written. Append is safe from any
// thread; whole lines never interleave.
#pragma once

#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>

namespace Vintrel::UpdateManager {

constexpr std::uintmax_t kLogFileLimit = 1024 * 1024;

class LogFile {
 public:
  // An empty path sends every line to standard error.
  explicit LogFile(std::string path);

  void Append(const std::string& line);
  const std::string& Path() const { return path_; }

 private:
  bool Open(std::ios::openmode mode);

  const std::string path_;
  std::mutex mutex_;
  std::ofstream stream_;
  std::uintmax_t size_ = 0;
  bool unusable_ = false;
};

}  // namespace Vintrel::UpdateManager
