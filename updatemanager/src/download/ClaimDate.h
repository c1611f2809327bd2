// The dates a signed release carries, "YYYY-MM-DDTHH:MM:SSZ" in UTC: read
// whole, digits only, each field within its calendar range, so that one date
// has one text and a signature over the text fixes the date.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace Vintrel::Engine {

// Seconds since 1970 in UTC: the system clock's own unit (nanoseconds on
// Linux) cannot reach the year 9999.
using ClaimTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>;

// The system clock, to the second.
ClaimTime ClaimNow();

// Nothing unless `text` is such a date, years 0000 to 9999.
std::optional<ClaimTime> ReadClaimDate(const std::string& text);

// `when` as such a date.
std::string ClaimDateText(ClaimTime when);

}  // namespace Vintrel::Engine
