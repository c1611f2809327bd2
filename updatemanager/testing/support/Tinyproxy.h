// Debian's tinyproxy as a real HTTP proxy: one process in the foreground
// with a configuration of the test's own, on a free loopback port, stopped
// by its PID.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "support/ChildProcess.h"

namespace Vintrel::Engine::Testing {

class Tinyproxy {
 public:
  // Proxies from `folder` (which holds the configuration and the log),
  // asking for `credentials` (user, password) when given. Throws
  // std::runtime_error if tinyproxy does not come up.
  explicit Tinyproxy(const std::string& folder,
                     const std::optional<std::pair<std::string, std::string>>& credentials = std::nullopt);
  ~Tinyproxy();

  std::uint16_t Port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string Url() const;
  // The requests it was asked to forward ("GET http://...", "CONNECT
  // host:port"), one per line, whether or not it forwarded them.
  std::string Requests() const;

 private:
  std::string folder_;
  std::uint16_t port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace Vintrel::Engine::Testing
