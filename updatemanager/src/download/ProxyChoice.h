// The proxy for one transfer: the environment's when one of its variables
// names a proxy for the address's scheme (http_proxy and the rest, as curl
// reads them), else what the system's settings name (on Windows the user's
// Internet Options), else none.
#pragma once

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/URI.h>

#include <functional>
#include <optional>
#include <string>

#include "download/ProxyEnvironment.h"
#include "platform/SystemProxy.h"

namespace Vintrel::Engine {

// Where a proxy was named when no variable named it.
inline constexpr char kSystemProxySettings[] = "the system's proxy settings";

struct ChosenProxy {
  Poco::Net::HTTPClientSession::ProxyConfig config;
  // The variable that named it, or kSystemProxySettings.
  std::string source;
};

// The system's proxy for an address.
using SystemProxyReader = std::function<std::optional<Platform::SystemProxySetting>(const std::string& url)>;

// Nothing for a direct connection. Throws ProxySettingError when the
// setting that applies cannot be used.
std::optional<ChosenProxy> ProxyForAddress(const Poco::URI& uri,
                                           const EnvironmentReader& environment = ProcessEnvironment,
                                           const SystemProxyReader& system = Platform::SystemProxyFor);

}  // namespace Vintrel::Engine
