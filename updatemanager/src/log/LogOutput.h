// Where the log engine writes besides its file: its banners (its start and
// end, the start and stop of its drain task). A program shows them on
// standard output by default; one whose standard output belongs to its
// caller (a script reading one line, a program embedding the library) sends
// them to standard error or nowhere. Also where the log file is, for a
// program that keeps its own.
#pragma once

#include <optional>
#include <ostream>
#include <string>

namespace Vintrel::Engine {

enum class LogBanners { StandardOutput, StandardError, None };

// Banners written afterwards go where this says; any thread, at any time.
void SetLogBanners(LogBanners where);
// The stream banners go to now; nothing for none.
std::ostream* BannerStream();

// The log file of an engine created afterwards (an empty path: standard
// error); nothing, as by default: the platform's log file.
void SetLogFilePath(const std::optional<std::string>& path);
std::optional<std::string> ChosenLogFilePath();

}  // namespace Vintrel::Engine
