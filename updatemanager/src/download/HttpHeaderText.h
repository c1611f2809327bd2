// Reading the parts of URLs and response headers that a transfer needs.
// Pure functions on text, so they can be tested and fuzzed without a server.
#pragma once

#include <Poco/URI.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace Vintrel::Engine {

// The extension (".exe") of the last non-empty segment of a URL path; empty
// when there is no segment, the segment is "." or "..", or has no '.'.
std::string ExtensionOfLastSegment(const std::string& path);

// The extension of the "filename=" in a "Content-Disposition" value, when it
// names one with a '.'. The value is split at every ';' and blank, so a
// quoted name holding a blank is cut there.
std::optional<std::string> ExtensionFromContentDisposition(const std::string& value);

// The total after the last '/' of a "Content-Range" value ("bytes */1000"),
// read as std::stoull does; nothing when there is no number.
std::optional<std::uint64_t> ContentRangeTotal(const std::string& value);

// The byte range a 206 answer's "Content-Range" value ("bytes 2000-2099/5000")
// carries: its first and last byte, and its total unless that is "*".
struct ByteRange {
  std::uint64_t first;
  std::uint64_t last;
  std::optional<std::uint64_t> total;
};

// Nothing unless the value is exactly of that form, with first <= last and
// last below the total.
std::optional<ByteRange> ContentRangeOf(const std::string& value);

// Whether an HTTP status says the server is too busy to answer now: 503
// (Service Unavailable) or 429 (Too Many Requests).
inline bool IsBusyStatus(int status) { return status == 503 || status == 429; }

// How long a "Retry-After" value asks to wait from `now`: whole seconds, or
// until an HTTP date in the form servers send ("Wed, 16 Dec 2026 12:00:00
// GMT"; no time at all once it has passed), a day at most; nothing for any
// other text.
std::optional<std::chrono::seconds> RetryAfter(const std::string& value, std::chrono::system_clock::time_point now);

// The URL as text with the password of its user information left out
// ("http://user@host/"), so that it can be logged; the text as it is when
// it carries none.
std::string WithoutPassword(const std::string& url);

// The scheme `text` starts with, as RFC 3986 writes one: a letter, then
// letters, digits, '+', '-' or '.', up to the first ':'.
std::optional<std::string> UrlScheme(const std::string& text);

// The request target for the text of an absolute URL: its path and query as
// the URL gives them ("/" when there is no path), without the fragment.
// Escapes stay as they are; a bare ';' or ',' in the path, and anything that
// cannot stand in a request line (blanks, controls, non-ASCII bytes, a '%'
// that starts no escape), is percent-encoded.
std::string RequestTarget(const std::string& url);

// The text of the URL that `location` (a "Location" header) leads to from
// the absolute URL `base`. Absolute and host- or path-rooted locations keep
// their text as given; relative paths are resolved by Poco::URI.
std::string ResolveLocation(const std::string& base, const std::string& location);

}  // namespace Vintrel::Engine
