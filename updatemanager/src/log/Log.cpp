#include "log/Log.h"

#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <optional>

#include "log/Clock.h"
#include "log/LogOutput.h"
#include "platform/KnownFolders.h"
#include "platform/ThreadId.h"

namespace Vintrel::UpdateManager {
namespace {

constexpr char kLevelVariable[] = "UPDATER_LOG_LEVEL";

// Control characters written as escapes, so that a value from outside (a
// server's SKU holding a newline) can neither end its line early nor start
// a line that looks like the program's own.
std::string Escaped(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  static const char kHex[] = "0123456789abcdef";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      escaped += c;
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\r') {
      escaped += "\\r";
    } else if (c == '\t') {
      escaped += "\\t";
    } else {
      escaped += "\\x";
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 0xF];
    }
  }
  return escaped;
}

}  // namespace

CLog::CLog()
    : default_threshold_(kDefaultLogThreshold),
      log_file_(ChosenLogFilePath() ? *ChosenLogFilePath() : Platform::LogFilePath().value_or(std::string())) {
  const char* requested = std::getenv(kLevelVariable);
  const std::optional<LogLevel> level = requested == nullptr ? std::nullopt : ParseLogLevel(requested);
  if (level) default_threshold_ = *level;
  if (std::ostream* banner = BannerStream()) {
    banner->clear();
    *banner << "#### Log engine initialization." << std::endl;
  }
  start_time_ = SystemTicks();
  buffers_.StartThread();
  if (requested != nullptr && !level && IsEnabled(kCategoryInit, kLogWarning)) {
    std::ostringstream message;
    message << kLevelVariable << " '" << requested
            << "' names no level (debug, info, notice, warning, error, except, assert or 0 to 6); warning is used";
    Write(kCategoryInit, kLogWarning, message);
  }
}

CLog::~CLog() {
  buffers_.StopThread();
  if (std::ostream* banner = BannerStream()) *banner << "#### Log engine destruction." << std::endl;
}

bool CLog::IsEnabled(const std::string& category, LogLevel level) {
  std::lock_guard<std::mutex> guard(thresholds_lock_);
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
  line << "[LOG] " << std::setw(6) << (SystemTicks() - start_time_) / kTicksPerMillisecond;
  line << " | " << std::setw(5) << Platform::CurrentThreadId();
  line << " | " << std::setw(15) << category;
  line << " | " << std::setw(6) << LogLevelName(level);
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

}  // namespace Vintrel::UpdateManager
