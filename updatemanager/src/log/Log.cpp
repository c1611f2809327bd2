/*
 * Filters messages by category and level, turns each accepted one into a single line and hands it
 * to the log file. Callers ask IsEnabled and then Write; both Log overloads do the two steps
 * themselves. The thresholds share one lock, which is not held while a line is formatted or
 * written. The drain task runs from the constructor to the destructor, apart from this path.
 */
#include "log/Log.h"

#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <optional>

#include "log/Clock.h"
#include "log/Escaped.h"
#include "log/LogOutput.h"
#include "platform/KnownFolders.h"
#include "platform/ThreadId.h"

namespace Vintrel::Engine {
namespace {

constexpr char kLevelVariable[] = "UPDATER_LOG_LEVEL";

}  // namespace

CLog::CLog()
    : default_threshold_(kDefaultLogThreshold),
      log_file_(ChosenLogFilePath() ? *ChosenLogFilePath() : Platform::LogFilePath().value_or(std::string())) {
  const char* requested = std::getenv(kLevelVariable);
  const std::optional<LogLevel> level = requested == nullptr ? std::nullopt : ParseLogLevel(requested);
  if (level) default_threshold_ = *level;
  if (std::ostream* banner = BannerStream()) {
    // Clears error flags left on the shared stream, which would otherwise swallow the banner.
    banner->clear();
    *banner << "#### Log engine initialization." << std::endl;
  }
  // Must be set before the first Write, since FormatLine subtracts it.
  start_time_ = SystemTicks();
  buffers_.StartThread();
  // Writes directly instead of through UPDATER_LOG: GetInstance holds its non-recursive mutex
  // while this constructor runs, so calling it again here would deadlock.
  if (requested != nullptr && !level && IsEnabled(kCategoryInit, kLogWarning)) {
    std::ostringstream message;
    message << kLevelVariable << " '" << requested
            << "' names no level (debug, info, notice, warning, error, except, assert or 0 to 6); warning is used";
    Write(kCategoryInit, kLogWarning, message);
  }
}

CLog::~CLog() {
  // Stopping first puts the last drained text ahead of the closing banner.
  buffers_.StopThread();
  if (std::ostream* banner = BannerStream()) *banner << "#### Log engine destruction." << std::endl;
}

bool CLog::IsEnabled(const std::string& category, LogLevel level) {
  std::lock_guard<std::mutex> guard(thresholds_lock_);
  // Inserts the default only for a new category and keeps an existing threshold. With the default
  // of 3, a notice (2) is refused and an error (4) passes.
  const auto entry = thresholds_.try_emplace(category, default_threshold_).first;
  return level >= entry->second;
}

void CLog::SetThreshold(const std::string& category, LogLevel level) {
  std::lock_guard<std::mutex> guard(thresholds_lock_);
  thresholds_[category] = level;
}

void CLog::SetThresholds(LogLevel level) {
  std::lock_guard<std::mutex> guard(thresholds_lock_);
  default_threshold_ = level;
  for (auto& entry : thresholds_) entry.second = level;
}

std::map<std::string, LogLevel> CLog::Thresholds() {
  std::lock_guard<std::mutex> guard(thresholds_lock_);
  return thresholds_;
}

std::string CLog::FormatLine(const std::string& category, LogLevel level, const std::ostringstream& message) const {
  std::ostringstream line;
  line << std::left;
  // A width applies to the next item only and pads without cutting. 12345678 ticks after the start
  // print as 1234.
  line << "[LOG] " << std::setw(6) << (SystemTicks() - start_time_) / kTicksPerMillisecond;
  line << " | " << std::setw(5) << Platform::CurrentThreadId();
  line << " | " << std::setw(15) << category;
  line << " | " << std::setw(6) << LogLevelName(level);
  // Escaping turns a line break inside the message into visible characters, so one message stays
  // one line.
  line << " | " << Escaped(message.str()) << "\n";
  return line.str();
}

void CLog::Write(const std::string& category, LogLevel level, const std::ostringstream& message) {
  log_file_.Append(FormatLine(category, level, message));
}

void CLog::Log(const std::string& category, LogLevel level, const std::string& text) {
  if (!IsEnabled(category, level)) return;
  std::ostringstream message;
  message << text;
  Write(category, level, message);
}

void CLog::Log(const std::string& category, LogLevel level, const char* prefix, const std::string& text) {
  if (!IsEnabled(category, level)) return;
  std::ostringstream message;
  message << prefix << text;
  Write(category, level, message);
}

}  // namespace Vintrel::Engine
