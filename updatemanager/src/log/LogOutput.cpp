/*
 * Keeps the process-wide output choices outside the engine, so they can be set before it exists.
 * The banner choice is read at each banner; the engine reads the path only during construction.
 */
#include "log/LogOutput.h"

#include <atomic>
#include <iostream>
#include <mutex>

namespace Vintrel::Engine {
namespace {

std::atomic<LogBanners> banners{LogBanners::StandardOutput};
std::mutex file_lock;
std::optional<std::string> chosen_file;

}  // namespace

void SetLogBanners(LogBanners where) { banners = where; }

std::ostream* BannerStream() {
  switch (banners.load()) {
    case LogBanners::StandardError:
      return &std::cerr;
    case LogBanners::None:
      return nullptr;
    case LogBanners::StandardOutput:
      break;
  }
  return &std::cout;
}

void SetLogFilePath(const std::optional<std::string>& path) {
  std::lock_guard<std::mutex> guard(file_lock);
  chosen_file = path;
}

std::optional<std::string> ChosenLogFilePath() {
  std::lock_guard<std::mutex> guard(file_lock);
  // Returns a copy made under the lock, so a later change cannot disturb the caller.
  return chosen_file;
}

}  // namespace Vintrel::Engine
