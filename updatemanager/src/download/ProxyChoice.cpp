#include "download/ProxyChoice.h"

#include <boost/algorithm/string.hpp>

#include <algorithm>
#include <cctype>
#include <vector>

namespace Vintrel::Engine {

namespace {

// The port of a system proxy that names none, as Windows reads it.
constexpr Poco::UInt16 kSystemProxyPort = 80;

std::vector<std::string> Entries(const std::string& list) {
  std::vector<std::string> entries;
  boost::algorithm::split(entries, list, boost::algorithm::is_any_of("; \t\r\n"), boost::algorithm::token_compress_on);
  entries.erase(std::remove(entries.begin(), entries.end(), ""), entries.end());
  return entries;
}

// The proxy a system list names for `scheme`: its "scheme=" entry, else the
// first entry without a scheme, which serves every scheme. Entries for other
// schemes ("socks=") are passed over, as WinHTTP does.
std::optional<std::string> EntryFor(const std::string& list, const std::string& scheme) {
  std::optional<std::string> general;
  for (const auto& entry : Entries(list)) {
    const auto equals = entry.find('=');
    if (equals == std::string::npos) {
      if (!general) general = entry;
    } else if (boost::algorithm::iequals(entry.substr(0, equals), scheme)) {
      return entry.substr(equals + 1);
    }
  }
  return general;
}

// Whether `text` matches `pattern`, where '*' stands for any run of
// characters; case is ignored.
bool Matches(const std::string& pattern, const std::string& text) {
  std::size_t p = 0;
  std::size_t t = 0;
  std::optional<std::size_t> star;
  std::size_t star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (p < pattern.size() && std::tolower(static_cast<unsigned char>(pattern[p])) ==
                                         std::tolower(static_cast<unsigned char>(text[t]))) {
      ++p;
      ++t;
    } else if (star) {
      p = *star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Whether the system's bypass list sends `uri`'s host straight to the
// server: a pattern of the host, or of host:port, with '*' wildcards and an
// optional scheme ("http://*.example.com"); "<local>" for every host name
// without a dot.
bool Bypassed(const std::string& bypass, const Poco::URI& uri) {
  const std::string& host = uri.getHost();
  const std::string host_port = host + ":" + std::to_string(uri.getPort());
  for (std::string entry : Entries(bypass)) {
    if (boost::algorithm::iequals(entry, "<local>")) {
      if (host.find_first_of(".:") == std::string::npos) return true;
      continue;
    }
    const auto scheme_end = entry.find("://");
    if (scheme_end != std::string::npos) {
      if (!boost::algorithm::iequals(entry.substr(0, scheme_end), uri.getScheme())) continue;
      entry.erase(0, scheme_end + 3);
    }
    if (Matches(entry, host) || Matches(entry, host_port)) return true;
  }
  return false;
}

// The address a configuration script is asked about: scheme, host and port
// only, so that neither credentials nor a signed download's query reach a
// script that may have come from the network.
std::string AddressForScript(const Poco::URI& uri) {
  Poco::URI address;
  address.setScheme(uri.getScheme());
  address.setHost(uri.getHost());
  address.setPort(uri.getPort());
  address.setPath("/");
  return address.toString();
}

}  // namespace

std::optional<ChosenProxy> ProxyForAddress(const Poco::URI& uri, const EnvironmentReader& environment,
                                           const SystemProxyReader& system) {
  const std::string scheme = boost::algorithm::to_lower_copy(uri.getScheme());
  if (const auto variable = ProxyVariableName(scheme, environment)) {
    const auto config = ProxyFor(scheme, uri.getHost(), environment);
    if (!config) return std::nullopt;
    return ChosenProxy{*config, *variable};
  }
  const auto setting = system(AddressForScript(uri));
  if (!setting) return std::nullopt;
  const auto entry = EntryFor(setting->proxies, scheme);
  if (!entry || Bypassed(setting->bypass, uri)) return std::nullopt;
  return ChosenProxy{ProxyConfigOf(kSystemProxySettings, *entry, kSystemProxyPort), kSystemProxySettings};
}

}  // namespace Vintrel::Engine
