// Debian's squid as a proxy that asks for sign-in: NTLM through squid's
// own test helper (ntlm_fake_auth, which takes any password and lets the
// configuration decide by the user's name), or Negotiate alone. One process
// in the foreground with a configuration of the test's own, on a free
// loopback port, stopped by its PID.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "support/ChildProcess.h"

namespace Vintrel::Engine::Testing {

class Squid {
 public:
  enum class SignIn { Ntlm, NegotiateOnly };
  // The user name squid lets through (any domain, any password).
  static constexpr char kUser[] = "tester";

  // Proxies from `folder` (configuration, logs). Throws std::runtime_error
  // if squid does not come up.
  Squid(const std::string& folder, SignIn sign_in);
  ~Squid();
  Squid(const Squid&) = delete;
  Squid& operator=(const Squid&) = delete;

  std::uint16_t Port() const { return port_; }
  // The access log: one line per request, with its status and user.
  std::string AccessLog() const;

 private:
  std::string folder_;
  std::uint16_t port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace Vintrel::Engine::Testing
