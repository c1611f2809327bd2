// CLog: the process-wide log engine. Every subsystem writes through it under
// a category and a level; a per-category threshold decides which messages are
// formatted at all. Safe to use from any thread while the engine lives.
//
// Write a message only after IsEnabled answered true, so that nothing of a
// disabled message is computed; UPDATER_LOG does exactly that.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

#include "log/LogBuffers.h"
#include "log/LogFile.h"
#include "log/LogLevel.h"
#include "log/Singleton.h"

namespace Vintrel::Engine {

class CLog : public CSingleton<CLog> {
 public:
  CLog();
  ~CLog() override;

  // True when `level` reaches the category's threshold. A category seen for
  // the first time is entered with the default threshold.
  bool IsEnabled(const std::string& category, LogLevel level);
  void SetThreshold(const std::string& category, LogLevel level);
  // Every category's threshold, those seen later included.
  void SetThresholds(LogLevel level);
  std::map<std::string, LogLevel> Thresholds();

  // "[LOG] " elapsed ms | thread id | category | level | message, one line.
  std::string FormatLine(const std::string& category, LogLevel level, const std::ostringstream& message) const;
  void Write(const std::string& category, LogLevel level, const std::ostringstream& message);

  void Log(const std::string& category, LogLevel level, const std::string& text);
  void Log(const std::string& category, LogLevel level, const char* prefix, const std::string& text);

  CLogBuffers& Buffers() { return buffers_; }
  const std::string& LogFilePath() const { return log_file_.Path(); }

 private:
  CLogBuffers buffers_;
  std::mutex thresholds_lock_;
  std::map<std::string, LogLevel> thresholds_;
  LogLevel default_threshold_;
  LogFile log_file_;
  std::int64_t start_time_;
};

}  // namespace Vintrel::Engine

// Writes `stream_expression` (a chain of << operands) when enabled.
#define UPDATER_LOG(category, level, stream_expression)                               \
  do {                                                                                 \
    ::Vintrel::Engine::CLog* updater_log_ = ::Vintrel::Engine::CLog::GetInstance(); \
    if (updater_log_->IsEnabled((category), (level))) {                                \
      std::ostringstream updater_log_message_;                                         \
      updater_log_message_ << stream_expression;                                       \
      updater_log_->Write((category), (level), updater_log_message_);                  \
    }                                                                                  \
  } while (false)
