// The proxy for a transfer, from the environment as curl reads it:
// http_proxy for http:// addresses (never HTTP_PROXY: a CGI program gets the
// client's "Proxy:" header in that name), https_proxy or HTTPS_PROXY for
// https:// ones, all_proxy or ALL_PROXY for both when those are unset, and
// no_proxy or NO_PROXY for the hosts reached directly (host names and domain
// suffixes, comma-separated, or "*" for all; no address ranges). The
// lower-case name wins. A proxy URL is [http://][user[:password]@]host[:port]
// (port 1080 when not given; user and password percent-decoded).
#pragma once

#include <Poco/Net/HTTPClientSession.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace Vintrel::Engine {

// A proxy setting that cannot be used; the message names the variable, never
// its value, which may hold a password.
class ProxySettingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads one environment variable; nothing when it is unset.
using EnvironmentReader = std::function<std::optional<std::string>(const std::string& name)>;

// The process's own environment.
std::optional<std::string> ProcessEnvironment(const std::string& name);

// The proxy for `scheme` ("http" or "https") and `host`; nothing for a direct
// connection. Throws ProxySettingError when the variable that applies cannot
// be used (another proxy scheme, no host, a bad port).
std::optional<Poco::Net::HTTPClientSession::ProxyConfig> ProxyFor(
    const std::string& scheme, const std::string& host, const EnvironmentReader& environment = ProcessEnvironment);

// The name of the variable that names the proxy for `scheme`, when one does.
std::optional<std::string> ProxyVariableName(const std::string& scheme,
                                             const EnvironmentReader& environment = ProcessEnvironment);

// A proxy URL, [http://][user[:password]@]host[:port], as a session's
// setting; `default_port` when it names none. Throws ProxySettingError,
// naming `source` (where the URL came from), when it cannot be used.
Poco::Net::HTTPClientSession::ProxyConfig ProxyConfigOf(const std::string& source, const std::string& url,
                                                        Poco::UInt16 default_port);

// Why the proxy settings in the environment cannot be used; nothing when
// they can (or there are none).
std::optional<std::string> ProxySettingsProblem(const EnvironmentReader& environment = ProcessEnvironment);

}  // namespace Vintrel::Engine
