// Debian's nginx as an outside peer: one process (no master, no daemon)
// with a configuration of the test's own, serving a folder over HTTPS and
// plain HTTP, each on a free loopback port, stopped by its PID.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "support/ChildProcess.h"
#include "support/TestServer.h"

namespace Vintrel::Engine::Testing {

class Nginx {
 public:
  // Serves `www` from `folder` (which also holds the configuration and logs)
  // with the certificate `tls`; `replies` is the configuration inside the
  // location of the resources replies. Throws std::runtime_error if nginx
  // does not come up.
  Nginx(const std::string& folder, const std::string& www, const TlsFiles& tls,
        const std::string& replies = "default_type application/json;");
  ~Nginx();

  // The HTTPS port.
  std::uint16_t Port() const { return port_; }
  std::uint16_t HttpPort() const { return http_port_; }
  // One line per request: request line, status, body bytes, Range header,
  // and the time it was logged (seconds since the epoch, to the millisecond).
  std::string AccessLog() const;
  std::string ErrorLog() const;

 private:
  std::string folder_;
  std::uint16_t port_ = 0;
  std::uint16_t http_port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace Vintrel::Engine::Testing
