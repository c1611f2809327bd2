/*
 * Converts levels to names and back through one table, in which a level's number is its index.
 */
#include "log/LogLevel.h"

namespace Vintrel::Engine {
namespace {

constexpr const char* kLevelNames[] = {"debug", "info", "notice", "warning", "error", "except", "assert"};
constexpr LogLevel kLevelCount = sizeof kLevelNames / sizeof kLevelNames[0];

}  // namespace

const char* LogLevelName(LogLevel level) {
  return level >= 0 && level < kLevelCount ? kLevelNames[level] : "?";
}

std::optional<LogLevel> ParseLogLevel(const std::string& text) {
  for (LogLevel level = 0; level < kLevelCount; ++level) {
    // Matches exactly: "warning" and "3" both give 3, while "Warning" and "03" give nothing.
    if (text == kLevelNames[level] || text == std::to_string(level)) return level;
  }
  return std::nullopt;
}

}  // namespace Vintrel::Engine
