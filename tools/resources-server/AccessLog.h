// Access lines in the common log format, as web servers write them and log
// tools read them: host, identity and user ("-"), time, request line,
// status, bytes of the body sent.
//   127.0.0.1 - - [16/Dec/2026:09:10:00 +0000] "GET /files/a.exe HTTP/1.1" 200 1024
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace Vintrel::ResourcesServer {

// The line for one request at `when` (UTC), without the line end. Quotes,
// backslashes and bytes outside printable ASCII in the request line are
// written as \xHH, so a request cannot forge a line or a field.
std::string CommonLogLine(const std::string& host, const std::string& method, const std::string& target,
                          const std::string& version, int status, std::uint64_t bytes, std::time_t when);

// Writes the line for a request answered now to standard output, in one
// write, so that lines of concurrent requests never mix.
void WriteAccessLine(const std::string& host, const std::string& method, const std::string& target,
                     const std::string& version, int status, std::uint64_t bytes);

}  // namespace Vintrel::ResourcesServer
