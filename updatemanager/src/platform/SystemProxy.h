// The proxy that the system's own settings name for an address, where the
// system keeps such settings: on Windows the user's Internet Options (a fixed
// proxy with its bypass list, an automatic configuration script, automatic
// detection), which companies set through Group Policy. Part of the platform
// layer.
#pragma once

#include <optional>
#include <string>

namespace Vintrel::Engine::Platform {

struct SystemProxySetting {
  // In the system's own form: "host:port", or per scheme
  // "http=host:port;https=host:port".
  std::string proxies;
  // The hosts reached directly, in the system's own form
  // ("*.example.com;<local>"); empty when the proxies were chosen for this
  // address alone, by a script.
  std::string bypass;
};

// Nothing when the system names no proxy for `url`. Always nothing on
// POSIX, whose proxy settings are the environment's variables.
std::optional<SystemProxySetting> SystemProxyFor(const std::string& url);

}  // namespace Vintrel::Engine::Platform
