#include "log/LogFile.h"

#include <boost/filesystem.hpp>
#include <iostream>

namespace Vintrel::UpdateManager {

namespace fs = boost::filesystem;

LogFile::LogFile(std::string path) : path_(std::move(path)), unusable_(path_.empty()) {}

bool LogFile::Open(std::ios::openmode mode) {
  boost::system::error_code error;
  const fs::path file(path_);
  fs::create_directories(file.parent_path(), error);
  stream_.open(path_, mode);
  if (!stream_.is_open()) {
    std::cerr << "Cannot write the log file " << path_ << "; logging to standard error." << std::endl;
    unusable_ = true;
    return false;
  }
  const auto existing = fs::file_size(file, error);
  size_ = error ? 0 : existing;
  return true;
}

void LogFile::Append(const std::string& line) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!unusable_ && !stream_.is_open()) Open(std::ios::out | std::ios::app);
  if (!unusable_ && size_ > kLogFileLimit) {
    stream_.close();
    Open(std::ios::out | std::ios::trunc);
  }
  if (unusable_) {
    std::cerr << line << std::flush;
    return;
  }
  stream_ << line << std::flush;
  size_ += line.size();
}

}  // namespace Vintrel::UpdateManager
