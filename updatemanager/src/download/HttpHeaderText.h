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

// The request target for `uri`: its encoded path and query ("/" when empty),
// percent-encoded once more with ';' and ',' reserved as well.
std::string RequestTarget(const Poco::URI& uri);

}  // namespace Vintrel::UpdateManager
