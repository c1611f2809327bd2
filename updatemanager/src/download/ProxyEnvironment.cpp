/*
 * Finds the proxy the environment names for a transfer and turns its URL into a session setting.
 * ProxyVariable picks the variable by precedence, Bypassed checks the host against the no_proxy
 * list, and ProxyConfigOf strips the URL from front to back: scheme, user information, path, then
 * host and port. The public functions read variables through the EnvironmentReader they are given
 * and keep no state, so a change in the environment shows at the next call.
 */
#include "download/ProxyEnvironment.h"

#include <Poco/Exception.h>
#include <Poco/NumberParser.h>
#include <Poco/URI.h>

#include <boost/algorithm/string.hpp>

#include <cstdlib>
#include <vector>

namespace Vintrel::Engine {

namespace net = Poco::Net;

namespace {

// curl's port for a proxy URL without one.
constexpr Poco::UInt16 kDefaultProxyPort = 1080;

// The variable that names the proxy for `scheme`, and its value.
std::optional<std::pair<std::string, std::string>> ProxyVariable(const std::string& scheme,
                                                                 const EnvironmentReader& environment) {
  // Order is precedence: https tries https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY. The names are
  // built from `scheme` as it stands, so callers pass it in lower case.
  std::vector<std::string> names = {scheme + "_proxy"};
  if (scheme != "http") names.push_back(boost::algorithm::to_upper_copy(scheme) + "_PROXY");
  // curl's fallback for every scheme.
  names.push_back("all_proxy");
  names.push_back("ALL_PROXY");
  for (const auto& name : names) {
    const auto value = environment(name);
    // An empty value counts as unset here, so an empty http_proxy still lets all_proxy apply.
    if (value && !value->empty()) return std::make_pair(name, *value);
  }
  return std::nullopt;
}

// Whether no_proxy (or NO_PROXY) sends `host` straight to the server.
bool Bypassed(const std::string& host, const EnvironmentReader& environment) {
  auto list = environment("no_proxy");
  // Unlike the proxy variables, a no_proxy that is set but empty hides NO_PROXY.
  if (!list) list = environment("NO_PROXY");
  if (!list) return false;
  std::string name = boost::algorithm::to_lower_copy(host);
  // "example.com." is the same host as "example.com".
  if (!name.empty() && name.back() == '.') name.pop_back();
  std::vector<std::string> entries;
  boost::algorithm::split(entries, *list, boost::algorithm::is_any_of(","));
  for (std::string entry : entries) {
    boost::algorithm::trim(entry);
    if (entry == "*") return true;
    boost::algorithm::to_lower(entry);
    // ".example.com" thus means the same as "example.com" and covers the bare domain too; a lone
    // "." becomes empty and is skipped.
    if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
    if (entry.empty()) continue;
    if (name == entry) return true;
    // The dot check keeps a suffix on a label boundary: for entry "example.com", "a.example.com"
    // has '.' at index 13 - 11 - 1 = 1 and matches, while "badexample.com" has 'd' at index 2 and
    // does not.
    if (name.size() > entry.size() && boost::algorithm::ends_with(name, entry) &&
        name[name.size() - entry.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

std::string Decoded(const std::string& text, const std::string& variable) {
  std::string decoded;
  try {
    Poco::URI::decode(text, decoded);
  } catch (const Poco::Exception&) {
    // Poco's own message is dropped because it can quote the text, which may be a password.
    throw ProxySettingError(variable + ": the user or password is not percent-encoded correctly");
  }
  return decoded;
}

}  // namespace

net::HTTPClientSession::ProxyConfig ProxyConfigOf(const std::string& source, const std::string& value,
                                                  Poco::UInt16 default_port) {
  std::string rest = value;
  const auto scheme_end = rest.find("://");
  if (scheme_end != std::string::npos) {
    const std::string scheme = boost::algorithm::to_lower_copy(rest.substr(0, scheme_end));
    // TLS to the proxy itself and SOCKS are not spoken here.
    if (scheme != "http") throw ProxySettingError(source + ": proxy scheme '" + scheme + "' is not supported");
    rest.erase(0, scheme_end + 3);
  }
  net::HTTPClientSession::ProxyConfig config;
  // The user information ends at the last '@', so that a '/' in a password
  // cannot turn part of it into the host; the address ends at the first '/'
  // after that.
  const auto at = rest.rfind('@');
  if (at != std::string::npos) {
    const std::string user_info = rest.substr(0, at);
    // The first colon splits, so a password may hold more of them: "u:a:b" gives user "u" and
    // password "a:b". Splitting comes before decoding, so a "%3A" in the user name is not taken
    // for the separator.
    const auto colon = user_info.find(':');
    config.username = Decoded(user_info.substr(0, colon), source);
    if (colon != std::string::npos) config.password = Decoded(user_info.substr(colon + 1), source);
    rest.erase(0, at + 1);
  }
  rest = rest.substr(0, rest.find('/'));
  std::string port;
  // An IPv6 address has colons of its own, so its brackets mark where it ends: "[::1]:3128" gives
  // host "::1", without brackets, and port "3128".
  if (!rest.empty() && rest.front() == '[') {
    const auto close = rest.find(']');
    if (close == std::string::npos) throw ProxySettingError(source + ": the proxy's address is not closed by ']'");
    config.host = rest.substr(1, close - 1);
    rest.erase(0, close + 1);
    if (!rest.empty() && rest.front() != ':') throw ProxySettingError(source + ": unexpected text after the address");
    if (!rest.empty()) port = rest.substr(1);
  } else {
    const auto colon = rest.find(':');
    config.host = rest.substr(0, colon);
    if (colon != std::string::npos) port = rest.substr(colon + 1);
  }
  if (config.host.empty()) throw ProxySettingError(source + ": no proxy host");
  // Also stands for "host:", where the port after the colon is empty.
  config.port = default_port;
  if (!port.empty()) {
    unsigned number = 0;
    // Parsed into a wider type so that the range check sees the real number; 70000 cast straight
    // to 16 bits would become port 4464.
    if (!Poco::NumberParser::tryParseUnsigned(port, number) || number == 0 || number > 65535) {
      throw ProxySettingError(source + ": the proxy's port is not a number from 1 to 65535");
    }
    config.port = static_cast<Poco::UInt16>(number);
  }
  // Credentials go as Basic, and only when given.
  config.authMethod = config.username.empty() ? net::HTTPClientSession::PROXY_AUTH_NONE
                                              : net::HTTPClientSession::PROXY_AUTH_HTTP_BASIC;
  return config;
}

std::optional<std::string> ProcessEnvironment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  // Unset and empty stay distinct, because Bypassed treats them differently.
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<net::HTTPClientSession::ProxyConfig> ProxyFor(const std::string& scheme, const std::string& host,
                                                            const EnvironmentReader& environment) {
  const auto variable = ProxyVariable(boost::algorithm::to_lower_copy(scheme), environment);
  // The bypass list comes before parsing, so an unusable proxy URL does not fail a transfer to a
  // host that is reached directly.
  if (!variable || Bypassed(host, environment)) return std::nullopt;
  return ProxyConfigOf(variable->first, variable->second, kDefaultProxyPort);
}

// Ignores no_proxy on purpose of its contract: a name returned here means the environment decides,
// and ProxyForAddress then takes an empty ProxyFor result as a direct connection without asking
// the system.
std::optional<std::string> ProxyVariableName(const std::string& scheme, const EnvironmentReader& environment) {
  const auto variable = ProxyVariable(boost::algorithm::to_lower_copy(scheme), environment);
  if (!variable) return std::nullopt;
  return variable->first;
}

std::optional<std::string> ProxySettingsProblem(const EnvironmentReader& environment) {
  for (const std::string scheme : {"http", "https"}) {
    try {
      if (const auto variable = ProxyVariable(scheme, environment)) {
        // Parsed just for the exception; the result is dropped. No host is involved, so no_proxy
        // plays no part, and a problem with http is reported before one with https.
        ProxyConfigOf(variable->first, variable->second, kDefaultProxyPort);
      }
    } catch (const ProxySettingError& e) {
      return std::string(e.what());
    }
  }
  return std::nullopt;
}

}  // namespace Vintrel::Engine
