// Reading the parts of URLs and response headers that a transfer needs.
// Pure functions on text, so they can be tested and fuzzed without a server.
#pragma once

#include <Poco/URI.h>

#include <cstdint>
#include <optional>
#include <string>

namespace Vintrel::UpdateManager {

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

}  // namespace Vintrel::UpdateManager
