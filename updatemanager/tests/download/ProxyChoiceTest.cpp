#include "download/ProxyChoice.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace Vintrel::Engine {
namespace {

using Environment = std::map<std::string, std::string>;
using Platform::SystemProxySetting;

EnvironmentReader Reader(const Environment& environment) {
  return [environment](const std::string& name) -> std::optional<std::string> {
    const auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
  };
}

// The system's settings, noting each address it is asked about.
SystemProxyReader System(const std::optional<SystemProxySetting>& setting, std::vector<std::string>* asked = nullptr) {
  return [setting, asked](const std::string& url) {
    if (asked != nullptr) asked->push_back(url);
    return setting;
  };
}

// "host:port (source)", or "direct".
std::string Chosen(const std::string& url, const Environment& environment, const SystemProxyReader& system) {
  const auto proxy = ProxyForAddress(Poco::URI(url), Reader(environment), system);
  if (!proxy) return "direct";
  return proxy->config.host + ":" + std::to_string(proxy->config.port) + " (" + proxy->source + ")";
}

TEST(ProxyChoice, TheSystemsProxyServesWhereNoVariableNamesOne) {
  const std::string system = std::string(" (") + kSystemProxySettings + ")";
  const struct {
    std::string proxies;
    std::string bypass;
    std::string url;
    std::string chosen;
  } cases[] = {
      {"p:8080", "", "http://example.com/f", "p:8080" + system},
      {"p:8080", "", "https://example.com/f", "p:8080" + system},
      // Port 80 when the setting names none, as Windows reads it.
      {"p", "", "http://example.com/f", "p:80" + system},
      {"http://p:3128", "", "http://example.com/f", "p:3128" + system},
      // Per scheme; an entry without one serves the rest; SOCKS is passed over.
      {"http=h:1;https=s:2", "", "http://example.com/f", "h:1" + system},
      {"http=h:1;https=s:2", "", "https://example.com/f", "s:2" + system},
      {"HTTPS=s:2 http=h:1", "", "https://example.com/f", "s:2" + system},
      {"http=h:1", "", "https://example.com/f", "direct"},
      {"https=s:2;g:3", "", "http://example.com/f", "g:3" + system},
      {"socks=k:1080", "", "http://example.com/f", "direct"},
      {"", "", "http://example.com/f", "direct"},
      // The bypass list: wildcards, ports, schemes, case, <local>.
      {"p:1", "*.example.com", "http://www.Example.com/f", "direct"},
      {"p:1", "*.example.com", "http://example.com/f", "p:1" + system},
      {"p:1", "example.com;10.*", "http://10.1.2.3/f", "direct"},
      {"p:1", "  other.org ; example.com ", "https://example.com/f", "direct"},
      {"p:1", "example.com:8443", "https://example.com:8443/f", "direct"},
      {"p:1", "example.com:8443", "https://example.com/f", "p:1" + system},
      {"p:1", "https://example.com", "https://example.com/f", "direct"},
      {"p:1", "https://example.com", "http://example.com/f", "p:1" + system},
      {"p:1", "*", "http://anything/f", "direct"},
      {"p:1", "ex*le.*m", "http://example.com/f", "direct"},
      {"p:1", "<local>", "http://intranet/f", "direct"},
      {"p:1", "<local>", "http://intranet.example.com/f", "p:1" + system},
      {"p:1", "<local>", "http://[::1]/f", "p:1" + system},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Chosen(c.url, {}, System(SystemProxySetting{c.proxies, c.bypass})), c.chosen)
        << "'" << c.proxies << "' bypassing '" << c.bypass << "' for " << c.url;
  }
  EXPECT_EQ(Chosen("http://example.com/f", {}, System(std::nullopt)), "direct");
}

// A variable for the scheme decides, its no_proxy included, and the system
// is not asked; a variable for another scheme leaves the system in charge.
TEST(ProxyChoice, AVariableWinsOverTheSystem) {
  std::vector<std::string> asked;
  const auto system = System(SystemProxySetting{"s:1", ""}, &asked);
  EXPECT_EQ(Chosen("http://example.com/f", {{"http_proxy", "v:2"}}, system), "v:2 (http_proxy)");
  EXPECT_EQ(Chosen("https://example.com/f", {{"all_proxy", "v:2"}}, system), "v:2 (all_proxy)");
  EXPECT_EQ(Chosen("http://example.com/f", {{"http_proxy", "v:2"}, {"no_proxy", "example.com"}}, system), "direct");
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(Chosen("https://example.com/f", {{"http_proxy", "v:2"}}, system),
            std::string("s:1 (") + kSystemProxySettings + ")");
  EXPECT_EQ(asked.size(), 1u);
}

// A script may have come from the network: it learns the scheme, host and
// port, never the credentials, the path or a signed download's query.
TEST(ProxyChoice, AScriptIsAskedAboutTheServerOnly) {
  std::vector<std::string> asked;
  Chosen("https://user:secret@cdn.example.com:8443/files/setup.exe?signature=abc", {}, System(std::nullopt, &asked));
  Chosen("http://example.com/files/setup.exe", {}, System(std::nullopt, &asked));
  EXPECT_EQ(asked, (std::vector<std::string>{"https://cdn.example.com:8443/", "http://example.com/"}));
}

TEST(ProxyChoice, ASystemSettingThatCannotBeUsedIsAnErrorNamingTheSettings) {
  for (const std::string proxies : {"p:port", "p:70000", "https://p:1", ":8080"}) {
    try {
      Chosen("http://example.com/f", {}, System(SystemProxySetting{proxies, ""}));
      ADD_FAILURE() << proxies;
    } catch (const ProxySettingError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(kSystemProxySettings + std::string(": "), 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace Vintrel::Engine
