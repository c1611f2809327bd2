/*
 * Appends lines under one mutex, opening the file on first use and tracking its size to know when
 * to start over. Once an open fails, unusable_ stays set and later lines go to standard error.
 */
#include "log/LogFile.h"

#include <boost/filesystem.hpp>
#include <iostream>

#include "log/Escaped.h"

namespace Vintrel::Engine {

namespace fs = boost::filesystem;

LogFile::LogFile(std::string path) : path_(std::move(path)), unusable_(path_.empty()) {}

bool LogFile::Open(bool afresh) {
  boost::system::error_code error;
  const fs::path file(path_);
  fs::create_directories(file.parent_path(), error);
  if (afresh) fs::remove(file, error);
  // Other runs of the updater may append to the same log meanwhile.
  if (!file_.Open(path_, true)) {
    std::cerr << "Cannot write the log file " << Escaped(path_) << "; logging to standard error." << std::endl;
    unusable_ = true;
    return false;
  }
  // Counts what earlier runs left in the file towards the limit.
  size_ = static_cast<std::uintmax_t>(file_.SizeAtOpen());
  return true;
}

void LogFile::Append(const std::string& line) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!unusable_ && !file_.IsOpen()) Open(false);
  // Checked before writing, so the line that crosses the limit still goes into the old file.
  if (!unusable_ && size_ > kLogFileLimit) {
    file_.Close();
    Open(true);
  }
  if (unusable_) {
    std::cerr << line << std::flush;
    return;
  }
  file_.Write(line.data(), line.size());
  size_ += line.size();
}

}  // namespace Vintrel::Engine
