// LogFile: the file the log engine appends its lines to. It is opened on the
// first line, started afresh once it has grown past kLogFileLimit, and falls
// back to standard error when it cannot be written. Append is safe from any
// thread; whole lines never interleave. The file is never opened through a
// link, and programs the updater starts do not inherit it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/AppendFile.h"

namespace Vintrel::Engine {

constexpr std::uintmax_t kLogFileLimit = 1024 * 1024;

class LogFile {
 public:
  // An empty path sends every line to standard error.
  explicit LogFile(std::string path);

  void Append(const std::string& line);
  const std::string& Path() const { return path_; }

 private:
  // Opens the file, emptied first when `afresh`.
  bool Open(bool afresh);

  const std::string path_;
  std::mutex mutex_;
  Platform::AppendFile file_;
  std::uintmax_t size_ = 0;
  bool unusable_ = false;
};

}  // namespace Vintrel::Engine
