#include "download/ClaimDate.h"

#include <Poco/DateTime.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/DateTimeParser.h>
#include <Poco/Timestamp.h>

namespace Vintrel::Engine {

namespace {

constexpr char kFormat[] = "%Y-%m-%dT%H:%M:%SZ";

}  // namespace

ClaimTime ClaimNow() { return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()); }

std::optional<ClaimTime> ReadClaimDate(const std::string& text) {
  Poco::DateTime date;
  int zone = 0;
  // POCO's parser is lenient (fewer digits, blanks); a date is taken only
  // when it reads back as the very same text, so that one date has one text.
  // A leap second (":60") it takes as well, though it names the same
  // instant as the next minute's first.
  if (!Poco::DateTimeParser::tryParse(kFormat, text, date, zone) ||
      Poco::DateTimeFormatter::format(date, kFormat) != text || date.second() > 59) {
    return std::nullopt;
  }
  return ClaimTime(std::chrono::seconds(date.timestamp().epochMicroseconds() / Poco::Timestamp::resolution()));
}

std::string ClaimDateText(ClaimTime when) {
  const Poco::Timestamp stamp(static_cast<Poco::Timestamp::TimeVal>(when.time_since_epoch().count()) *
                              Poco::Timestamp::resolution());
  return Poco::DateTimeFormatter::format(Poco::DateTime(stamp), kFormat);
}

}  // namespace Vintrel::Engine
