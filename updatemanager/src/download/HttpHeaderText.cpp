/*
 * Parses and rebuilds URL and header text by plain scanning, holding no state between calls beyond
 * a few constants. The header readers report text they cannot use as an empty optional, while
 * ResolveLocation lets Poco::URI's exceptions through for relative paths. ResolveLocation and
 * RequestTarget both find the end of the authority through PathStart, so the URL built from a
 * redirect is cut at the same place when its request target is taken. Both work on the text itself
 * where they can, because a round trip through a URI parser could change escapes the server gave.
 */
#include "download/HttpHeaderText.h"

#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeParser.h>

#include <algorithm>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <regex>
#include <stdexcept>
#include <vector>

namespace Vintrel::Engine {

std::string ExtensionOfLastSegment(const std::string& path) {
  std::vector<std::string> segments;
  // A leading or trailing '/' still yields an empty token despite the compression, so
  // "/a/setup.exe/" ends in "" and the loop below drops it.
  boost::algorithm::split(segments, path, boost::algorithm::is_any_of("/"), boost::algorithm::token_compress_on);
  while (!segments.empty() && segments.back().empty()) segments.pop_back();
  if (segments.empty()) return "";
  const std::string& last = segments.back();
  if (last == "." || last == "..") return "";
  const auto dot = last.rfind('.');
  // The last dot counts: "a.tar.gz" gives ".gz", and a name that only begins with a dot is
  // returned whole.
  return dot == std::string::npos ? "" : last.substr(dot);
}

std::optional<std::string> ExtensionFromContentDisposition(const std::string& value) {
  static const std::string kFileName = "filename=";
  std::vector<std::string> parts;
  // Splits at either character, not at the pair, so "attachment; filename=a.exe" also gives an
  // empty part, which the comparison below passes over.
  boost::algorithm::split(parts, value, boost::algorithm::is_any_of("; "));
  for (const auto& part : parts) {
    if (part.compare(0, kFileName.size(), kFileName) != 0) continue;
    const std::string name = boost::algorithm::trim_copy_if(part.substr(kFileName.size()), boost::algorithm::is_any_of("\""));
    const auto dot = name.rfind('.');
    // The first "filename=" decides; later parts are not tried when its name has no dot.
    if (dot == std::string::npos) return std::nullopt;
    return name.substr(dot);
  }
  return std::nullopt;
}

std::optional<std::chrono::seconds> RetryAfter(const std::string& value, std::chrono::system_clock::time_point now) {
  const std::string text = boost::algorithm::trim_copy(value);
  if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
    // Anything past a day is as good as a day to a caller that caps the wait.
    constexpr std::size_t kDayDigits = 5;
    // Checked before std::stoi, which would throw on a number too large for int; five digits reach
    // 99999 at most, and the line below cuts that to 86400.
    if (text.size() > kDayDigits) return std::chrono::hours(24);
    return std::min<std::chrono::seconds>(std::chrono::seconds(std::stoi(text)), std::chrono::hours(24));
  }
  // The date as servers write it ("Wed, 16 Dec 2026 12:00:00 GMT"), checked
  // before POCO reads it: its parser takes almost any text for some date.
  static const std::regex kDate("[A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} GMT");
  Poco::DateTime date;
  int zone = 0;
  if (!std::regex_match(text, kDate) ||
      !Poco::DateTimeParser::tryParse(Poco::DateTimeFormat::HTTP_FORMAT, text, date, zone)) {
    return std::nullopt;
  }
  date.makeUTC(zone);
  // In whole seconds: a date centuries ahead overflows the clock's own
  // resolution. Rounded up, as the date is.
  const std::int64_t left = static_cast<std::int64_t>(date.timestamp().epochTime()) -
                            std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
  // A date already past gives zero seconds, not an empty result. With 12:00:00 as the date and
  // 11:59:30.4 as now, the floor makes now 11:59:30 and the wait 30 seconds.
  return std::chrono::seconds(std::clamp<std::int64_t>(left, 0, 24 * 3600));
}

std::optional<std::uint64_t> ContentRangeTotal(const std::string& value) {
  const auto slash = value.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  try {
    return static_cast<std::uint64_t>(std::stoull(value.substr(slash + 1)));
  } catch (const std::logic_error&) {
    return std::nullopt;
  }
}

namespace {

// Reads the decimal number at `at` (at most 19 digits, so it fits), moving
// `at` past it.
std::optional<std::uint64_t> Number(const std::string& text, std::size_t& at) {
  const std::size_t start = at;
  std::uint64_t value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 19) {
    value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
    ++at;
  }
  // Fails when there was no digit at all or when a twentieth follows, so a long number is refused
  // and never cut short.
  if (at == start || (at < text.size() && text[at] >= '0' && text[at] <= '9')) return std::nullopt;
  return value;
}

}  // namespace

std::string WithoutPassword(const std::string& url) {
  const auto scheme_end = url.find("://");
  const std::size_t authority = scheme_end == std::string::npos ? 0 : scheme_end + 3;
  const auto authority_end = std::min(url.find_first_of("/?#", authority), url.size());
  // The last '@' before the path ends the user information, so a password holding an '@' is
  // removed whole. `at` counts from `authority`, not from the start of the URL.
  const auto at = url.substr(authority, authority_end - authority).rfind('@');
  if (at == std::string::npos) return url;
  const auto colon = url.find(':', authority);
  if (colon > authority + at) return url;
  return url.substr(0, colon) + url.substr(authority + at);
}

std::optional<ByteRange> ContentRangeOf(const std::string& value) {
  const std::string text = boost::algorithm::trim_copy(value);
  static const std::string kUnit = "bytes ";
  if (!boost::algorithm::istarts_with(text, kUnit)) return std::nullopt;
  std::size_t at = text.find_first_not_of(' ', kUnit.size());
  if (at == std::string::npos) return std::nullopt;
  const auto first = Number(text, at);
  // Each separator is consumed by the `at++` in its test, after the bounds check, so `at` never
  // exceeds the text's size and the compare below cannot throw.
  if (!first || at >= text.size() || text[at++] != '-') return std::nullopt;
  const auto last = Number(text, at);
  if (!last || *last < *first || at >= text.size() || text[at++] != '/') return std::nullopt;
  ByteRange range{*first, *last, std::nullopt};
  if (text.compare(at, std::string::npos, "*") == 0) return range;
  range.total = Number(text, at);
  // Positions count from 0, so a last byte of 2099 needs a total of at least 2100. Text left after
  // the total also refuses the value.
  if (!range.total || at != text.size() || *range.total <= *last) return std::nullopt;
  return range;
}

namespace {

bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool IsAsciiAlnum(char c) { return IsAsciiAlpha(c) || (c >= '0' && c <= '9'); }

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Characters a request target carries as they stand. In the path, ';' and
// ',' are encoded: the resources protocol reads "%3B" between ids.
bool StandsAsItIs(char c, bool in_query) {
  if (IsAsciiAlnum(c)) return true;
  switch (c) {
    case '-': case '.': case '_': case '~': case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case '=': case ':': case '@': case '/':
      return true;
    case ';': case ',': case '?':
      return in_query;
    default:
      return false;
  }
}

// Where the path of an absolute URL's text begins: after "scheme://" and
// the authority, which ends at the first '/', '?' or '#'.
std::string::size_type PathStart(const std::string& url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return 0;
  const auto start = url.find_first_of("/?#", scheme_end + 3);
  return start == std::string::npos ? url.size() : start;
}

}  // namespace

std::optional<std::string> UrlScheme(const std::string& text) {
  const auto colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || !IsAsciiAlpha(text[0])) return std::nullopt;
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = text[i];
    // A '/' before the first ':' ends up here, so a relative path such as "a/b:c" is not taken for
    // an absolute URL.
    if (!IsAsciiAlnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return text.substr(0, colon);
}

std::string RequestTarget(const std::string& url) {
  const auto start = PathStart(url);
  // Without a '#', npos minus `start` is still at least the length left, and substr stops at the
  // end of the text.
  const std::string given = url.substr(start, url.find('#', start) - start);
  std::string target = given.empty() || given.front() == '?' ? "/" : "";
  target.reserve(target.size() + given.size());
  bool in_query = false;
  for (std::size_t i = 0; i < given.size(); ++i) {
    const char c = given[i];
    if (c == '?') in_query = true;
    if (c == '%' && i + 2 < given.size() && IsHexDigit(given[i + 1]) && IsHexDigit(given[i + 2])) {
      target.append(given, i, 3);
      i += 2;
    } else if (StandsAsItIs(c, in_query)) {
      target += c;
    } else {
      // POCO escapes every character that cannot stand, ';' once reserved.
      Poco::URI::encode(std::string(1, c), ";", target);
    }
  }
  return target;
}

std::string ResolveLocation(const std::string& base, const std::string& location) {
  if (UrlScheme(location)) return location;
  const auto scheme_end = base.find("://");
  // Must come before the test for a single '/', which "//host/x" would also pass. Only the base's
  // scheme and its ':' are kept.
  if (location.compare(0, 2, "//") == 0) return base.substr(0, scheme_end + 1) + location;
  if (location.compare(0, 1, "/") == 0) return base.substr(0, PathStart(base)) + location;
  return Poco::URI(Poco::URI(base), location).toString();
}

}  // namespace Vintrel::Engine
