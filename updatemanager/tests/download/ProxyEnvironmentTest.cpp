#include "download/ProxyEnvironment.h"

#include <gtest/gtest.h>

#include <boost/algorithm/string/case_conv.hpp>
#include <map>

namespace Vintrel::Engine {
namespace {

using Environment = std::map<std::string, std::string>;

EnvironmentReader Reader(const Environment& environment) {
  return [environment](const std::string& name) -> std::optional<std::string> {
    const auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
  };
}

// "host:port user password", or "direct".
std::string Proxy(const std::string& scheme, const std::string& host, const Environment& environment) {
  const auto proxy = ProxyFor(scheme, host, Reader(environment));
  if (!proxy) return "direct";
  std::string text = proxy->host + ":" + std::to_string(proxy->port);
  if (proxy->authMethod != Poco::Net::HTTPClientSession::PROXY_AUTH_NONE) {
    text += " " + proxy->username + " " + proxy->password;
  }
  return text;
}

TEST(ProxyEnvironment, ReadsTheVariablesAsCurlDoes) {
  const struct {
    Environment environment;
    std::string scheme;
    std::string host;
    std::string proxy;
  } cases[] = {
      {{}, "http", "example.com", "direct"},
      {{{"http_proxy", "http://p:3128"}}, "http", "example.com", "p:3128"},
      {{{"http_proxy", "p:3128"}}, "http", "example.com", "p:3128"},
      {{{"http_proxy", "p"}}, "http", "example.com", "p:1080"},
      {{{"http_proxy", "HTTP://p:3128/"}}, "http", "example.com", "p:3128"},
      {{{"http_proxy", "http://[::1]:3128"}}, "http", "example.com", "::1:3128"},
      // Upper-case HTTP_PROXY may come from a client's "Proxy:" header.
      {{{"HTTP_PROXY", "http://p:3128"}}, "http", "example.com", "direct"},
      {{{"http_proxy", "http://p:3128"}}, "https", "example.com", "direct"},
      {{{"https_proxy", "http://s:8080"}}, "https", "example.com", "s:8080"},
      {{{"HTTPS_PROXY", "http://S:8080"}}, "https", "example.com", "S:8080"},
      {{{"https_proxy", "http://s:1"}, {"HTTPS_PROXY", "http://S:2"}}, "https", "example.com", "s:1"},
      {{{"https_proxy", ""}, {"HTTPS_PROXY", "http://S:2"}}, "https", "example.com", "S:2"},
      {{{"https_proxy", "http://s:8080"}}, "http", "example.com", "direct"},
      // all_proxy for both, when nothing closer is set.
      {{{"all_proxy", "http://a:1"}}, "http", "example.com", "a:1"},
      {{{"ALL_PROXY", "http://A:1"}}, "https", "example.com", "A:1"},
      {{{"https_proxy", "http://s:2"}, {"all_proxy", "http://a:1"}}, "https", "example.com", "s:2"},
      {{{"HTTP_PROXY", "http://p:2"}, {"all_proxy", "http://a:1"}}, "http", "example.com", "a:1"},
      // Credentials, percent-decoded; a '/' in a password stays in it.
      {{{"http_proxy", "http://user:12/34@p:3128/"}}, "http", "a", "p:3128 user 12/34"},
      {{{"http_proxy", "http://user:pa%3Ass%40@p:3128"}}, "http", "a", "p:3128 user pa:ss@"},
      {{{"http_proxy", "http://user@p:3128"}}, "http", "a", "p:3128 user "},
      // no_proxy: names, suffixes with or without the dot, "*", lower case first.
      {{{"http_proxy", "p:1"}, {"no_proxy", "example.com"}}, "http", "example.com", "direct"},
      {{{"http_proxy", "p:1"}, {"no_proxy", "example.com"}}, "http", "www.Example.com", "direct"},
      {{{"http_proxy", "p:1"}, {"no_proxy", ".example.com"}}, "http", "www.example.com", "direct"},
      {{{"http_proxy", "p:1"}, {"no_proxy", ".example.com"}}, "http", "example.com", "direct"},
      {{{"http_proxy", "p:1"}, {"no_proxy", "example.com"}}, "http", "badexample.com", "p:1"},
      {{{"http_proxy", "p:1"}, {"no_proxy", "localhost, 127.0.0.1 ,,other"}}, "http", "127.0.0.1", "direct"},
      {{{"http_proxy", "p:1"}, {"no_proxy", "*"}}, "http", "anything", "direct"},
      {{{"http_proxy", "p:1"}, {"no_proxy", "example.com"}}, "http", "www.example.com.", "direct"},
      {{{"http_proxy", "p:1"}, {"no_proxy", "*.example.com"}}, "http", "www.example.com", "p:1"},
      {{{"http_proxy", "p:1"}, {"NO_PROXY", "a"}}, "http", "a", "direct"},
      {{{"http_proxy", "p:1"}, {"no_proxy", "b"}, {"NO_PROXY", "a"}}, "http", "a", "p:1"},
  };
  for (const auto& c : cases) {
    std::string text;
    for (const auto& [name, value] : c.environment) text += name + "=" + value + " ";
    EXPECT_EQ(Proxy(c.scheme, c.host, c.environment), c.proxy) << text << c.scheme << "://" << c.host;
  }
}

// Never a silent direct connection, and never the value in the message: it
// may hold a password.
TEST(ProxyEnvironment, ASettingThatCannotBeUsedIsAnErrorNamingTheVariableOnly) {
  const std::pair<Environment, std::string> cases[] = {
      {{{"https_proxy", "socks5://u:secret@p:1080"}}, "https_proxy: proxy scheme 'socks5' is not supported"},
      {{{"HTTPS_PROXY", "https://u:secret@p:1080"}}, "HTTPS_PROXY: proxy scheme 'https' is not supported"},
      {{{"http_proxy", "http://u:secret@:3128"}}, "http_proxy: no proxy host"},
      {{{"http_proxy", "http://u:secret@p:port"}}, "http_proxy: the proxy's port is not a number from 1 to 65535"},
      {{{"http_proxy", "http://u:secret@p:70000"}}, "http_proxy: the proxy's port is not a number from 1 to 65535"},
      {{{"http_proxy", "http://u:secret%zz@p:1"}}, "http_proxy: the user or password is not percent-encoded correctly"},
  };
  for (const auto& [environment, message] : cases) {
    EXPECT_EQ(ProxySettingsProblem(Reader(environment)), message);
    const std::string scheme = environment.begin()->first.substr(0, environment.begin()->first.find('_'));
    try {
      ProxyFor(boost::algorithm::to_lower_copy(scheme), "example.com", Reader(environment));
      ADD_FAILURE() << message;
    } catch (const ProxySettingError& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
  EXPECT_EQ(ProxySettingsProblem(Reader({{"http_proxy", "http://p:1"}, {"https_proxy", "p:2"}})), std::nullopt);
  // Only the variables curl reads are looked at.
  EXPECT_EQ(ProxySettingsProblem(Reader({{"HTTP_PROXY", "socks5://p"}})), std::nullopt);
}

}  // namespace
}  // namespace Vintrel::Engine
