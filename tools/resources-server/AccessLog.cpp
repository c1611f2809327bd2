/*
 * Turns each answered request into one line of text on standard output. WriteAccessLine stamps the
 * current time, CommonLogLine puts the fields together, and Escaped goes over the host and the
 * request line before they join the rest. The finished line goes straight to the descriptor, past
 * any stream buffer.
 */
#include "AccessLog.h"

#include <Poco/DateTimeFormatter.h>
#include <Poco/Timestamp.h>
#include <unistd.h>

#include <cstdio>

namespace Vintrel::ResourcesServer {

namespace {

std::string Escaped(const std::string& text) {
  std::string escaped;
  // Unsigned, so byte 0xC3 compares as 195 and comes out as \xC3; a negative char would widen to
  // FFFFFFC3 in the format.
  for (const unsigned char c : text) {
    if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
      // A backslash, 'x', two digits and the closing zero.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      escaped += hex;
    } else {
      escaped += static_cast<char>(c);
    }
  }
  return escaped;
}

}  // namespace

std::string CommonLogLine(const std::string& host, const std::string& method, const std::string& target,
                          const std::string& version, int status, std::uint64_t bytes, std::time_t when) {
  // POCO's month names are English whatever the locale.
  const std::string time =
      Poco::DateTimeFormatter::format(Poco::Timestamp::fromEpochTime(when), "[%d/%b/%Y:%H:%M:%S +0000]");
  return Escaped(host) + " - - " + time + " \"" + Escaped(method + " " + target + " " + version) + "\" " +
         std::to_string(status) + " " + std::to_string(bytes);
}

void WriteAccessLine(const std::string& host, const std::string& method, const std::string& target,
                     const std::string& version, int status, std::uint64_t bytes) {
  const std::string line = CommonLogLine(host, method, target, version, status, bytes, std::time(nullptr)) + "\n";
  // A failed write loses this line only; the caller is not told.
  if (::write(STDOUT_FILENO, line.data(), line.size()) < 0) return;
}

}  // namespace Vintrel::ResourcesServer
