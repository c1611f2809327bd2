// Log levels and the categories the library writes under.
#pragma once

#include <optional>
#include <string>

namespace Vintrel::Engine {

using LogLevel = int;

constexpr LogLevel kLogDebug = 0;
constexpr LogLevel kLogInfo = 1;
constexpr LogLevel kLogNotice = 2;
constexpr LogLevel kLogWarning = 3;
constexpr LogLevel kLogError = 4;
constexpr LogLevel kLogExcept = 5;
constexpr LogLevel kLogAssert = 6;

// The threshold a category gets when it is first asked about.
constexpr LogLevel kDefaultLogThreshold = kLogWarning;

constexpr char kCategoryUpdateManager[] = "update_manager";
constexpr char kCategoryDescription[] = "description";
constexpr char kCategoryDownload[] = "download";
constexpr char kCategoryInstall[] = "install";
constexpr char kCategoryWeb[] = "web";
constexpr char kCategoryTiming[] = "timing";
constexpr char kCategoryExternal[] = "external";
constexpr char kCategoryInit[] = "init";

// The name written in a log line: "debug" to "assert"; "?" outside 0 to 6.
const char* LogLevelName(LogLevel level);

// A level given by name ("warning") or number ("3"); nothing for other text.
std::optional<LogLevel> ParseLogLevel(const std::string& text);

}  // namespace Vintrel::Engine
