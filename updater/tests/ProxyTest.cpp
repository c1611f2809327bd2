// The real updater, headless, through Debian's tinyproxy: proxies from the
// environment as curl reads them, over HTTP and through a CONNECT tunnel
// over HTTPS, never a direct connection instead.
#include <gtest/gtest.h>

#include <sstream>

#include "support/FreePort.h"
#include "support/Squid.h"
#include "support/TlsMaterial.h"
#include "support/Tinyproxy.h"
#include "download/Base64.h"
#include "fixtures/CuttingProxy.h"
#include "fixtures/UpdaterRunFixture.h"

namespace Vintrel::Updater {
namespace {

using namespace Testing;
using Engine::Testing::FreePort;
using Engine::Testing::Squid;
using Engine::Testing::TestCa;
using Engine::Testing::Tinyproxy;

// squid's test helper, ntlm_fake_auth, sends an NTLM challenge whose target
// name lies nowhere in the message (its offset is 0xAAAAAAAE) and that has
// no target info, which a strict client refuses. This rewrites such a
// challenge into the well-formed one it means, with the same flags, nonce
// and name; everything else passes as squid sends it.
std::string MendNtlmChallenge(const std::string& piece) {
  const std::string marker = "Proxy-Authenticate: NTLM ";
  const std::size_t start = piece.find(marker);
  if (start == std::string::npos) return piece;
  const std::size_t token = start + marker.size();
  const std::size_t end = piece.find("\r\n", token);
  const auto decoded = Engine::DecodeBase64(piece.substr(token, end - token));
  if (!decoded || decoded->size() < 40 || (*decoded)[8] != 2) return piece;
  const std::vector<unsigned char>& fake = *decoded;
  const std::vector<unsigned char> name(fake.begin() + 40, fake.end());
  std::vector<unsigned char> mended(fake.begin(), fake.begin() + 12);
  const auto put16 = [&](std::size_t value) {
    mended.push_back(static_cast<unsigned char>(value & 0xff));
    mended.push_back(static_cast<unsigned char>(value >> 8));
  };
  const auto put32 = [&](std::size_t value) {
    put16(value & 0xffff);
    put16(value >> 16);
  };
  put16(name.size());
  put16(name.size());
  put32(48);
  mended.insert(mended.end(), fake.begin() + 20, fake.begin() + 40);  // flags, nonce, reserved
  put16(0);
  put16(0);
  put32(48 + name.size());
  mended.insert(mended.end(), name.begin(), name.end());
  return piece.substr(0, token) + Engine::EncodeBase64(mended) + piece.substr(end);
}

class ProxyTest : public UpdaterRunFixture {
 protected:
  // The updater, headless, with `environment` added and the test authority
  // trusted.
  std::unique_ptr<ChildProcess> StartThrough(const std::string& server, Environment environment) {
    environment["DISPLAY"] = std::nullopt;
    environment["SSL_CERT_FILE"] = ca_.CertificateFile();
    for (const char* name : {"no_proxy", "NO_PROXY"}) environment.emplace(name, std::nullopt);
    return Start(server, environment, kSku, {"--headless"});
  }
  // The release on `server`, with its installer there too.
  void OfferOn(TestServer& server) {
    const std::string body = InstallerScript(0);
    Release release = HonestRelease(kSku, server.Url("/files/setup.run"), body);
    server.Route(std::string("/api/resources/soft/") + kSku + "/linux/latest", Reply(200, ReleaseReply(release)));
    server.Route("/files/setup.run", Reply(200, body));
  }
  static std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
  }

  TempDir folder_;
  TestCa ca_{folder_.Path().string(), "Proxy Test CA"};
};

TEST_F(ProxyTest, ReplyAndDownloadGoThroughTheProxyOverHttpAndHttps) {
  Tinyproxy proxy((folder_.Path() / "proxy").string());
  // HTTP: the proxy is asked for the absolute URLs.
  OfferOn(server_);
  auto updater = StartThrough(server_.Url(""), {{"http_proxy", proxy.Url()}, {"UPDATER_LOG_LEVEL", "debug"}});
  ASSERT_EQ(updater->Wait(std::chrono::seconds(60)), 0) << Errors() << Log();
  const std::string reply = "GET " + server_.Url("/api/resources/soft/DEMO-1/linux/latest") + "\n";
  const std::string download = "GET " + server_.Url("/files/setup.run") + "\n";
  EXPECT_EQ(proxy.Requests().rfind(reply + download, 0), 0u) << proxy.Requests();
  EXPECT_EQ(SplitLines(proxy.Requests()).size(), server_.Requests().size()) << "every request went through the proxy";
  EXPECT_EQ(Runs(), "installer\n");
  EXPECT_TRUE(ProductRelaunched());
  EXPECT_NE(Log().find("through the proxy 127.0.0.1:" + std::to_string(proxy.Port())), std::string::npos) << Log();
  // The updater names itself, through the proxy too.
  const std::string user_agent = std::string("Updater/") + UPDATER_VERSION + " (linux; x86_64)";
  for (const auto& request : server_.Requests()) EXPECT_EQ(request.headers.at("User-Agent"), user_agent) << request.target;

  // HTTPS: one tunnel per connection, the server's certificate checked
  // through it; the upper-case name works as well.
  TestServer https(ca_.IssueServerCertificate("127.0.0.1"));
  OfferOn(https);
  const std::string tunnel = "CONNECT 127.0.0.1:" + std::to_string(https.Port());
  for (const char* name : {"https_proxy", "HTTPS_PROXY"}) {
    fs::remove(Product() + ".args");
    const std::string before = proxy.Requests();
    auto secure = StartThrough(https.Url(""), {{name, proxy.Url()}});
    ASSERT_EQ(secure->Wait(std::chrono::seconds(60)), 0) << name << "\n" << Errors() << Log();
    const auto asked = SplitLines(proxy.Requests().substr(before.size()));
    EXPECT_FALSE(asked.empty()) << name;
    for (const auto& line : asked) EXPECT_EQ(line, tunnel) << name;
    EXPECT_TRUE(ProductRelaunched()) << name;
  }
  for (const auto& request : https.Requests()) EXPECT_EQ(request.headers.at("User-Agent"), user_agent) << request.target;

  // A certificate for another name is refused through the tunnel as it is
  // on a direct connection.
  TestServer impostor(ca_.IssueServerCertificate("update.example.com"));
  OfferOn(impostor);
  auto refused = StartThrough(impostor.Url(""), {{"https_proxy", proxy.Url()}});
  EXPECT_EQ(refused->Wait(std::chrono::seconds(60)), 1) << Errors() << Log();
  EXPECT_TRUE(impostor.Requests().empty());
}

// The tunnel is bound by the same deadline as a direct connection: a reply
// that never comes ends the run, however patient the proxy.
TEST_F(ProxyTest, AReplyThatNeverComesThroughTheTunnelEndsAtTheDeadline) {
  Tinyproxy proxy((folder_.Path() / "proxy").string());
  TestServer https(ca_.IssueServerCertificate("127.0.0.1"));
  Reply late(200, R"({"resources": []})");
  late.delay_before = std::chrono::seconds(90);
  https.Route(std::string("/api/resources/soft/") + kSku + "/linux/latest", late);
  const auto start = std::chrono::steady_clock::now();
  auto updater = StartThrough(https.Url(""), {{"https_proxy", proxy.Url()}});
  EXPECT_EQ(updater->Wait(std::chrono::seconds(80)), 1) << Errors();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  EXPECT_NE(Log().find("deadline"), std::string::npos) << Log();
  EXPECT_EQ(proxy.Requests(), "CONNECT 127.0.0.1:" + std::to_string(https.Port()) + "\n");
}

// Never a direct connection instead: the server hears nothing.
TEST_F(ProxyTest, AProxyThatCannotBeUsedFailsTheUpdate) {
  OfferOn(server_);
  TestServer https(ca_.IssueServerCertificate("127.0.0.1"));
  OfferOn(https);
  const std::string dead = "http://127.0.0.1:" + std::to_string(FreePort());
  const std::tuple<std::string, Environment, std::string> cases[] = {
      {server_.Url(""), {{"http_proxy", dead}},
       "updater: the proxy 127.0.0.1:" + dead.substr(dead.rfind(':') + 1) +
           " (from http_proxy) failed on the way to the resources server " + server_.Url("") + ": Connection refused"},
      {https.Url(""), {{"https_proxy", dead}},
       "updater: the proxy 127.0.0.1:" + dead.substr(dead.rfind(':') + 1) +
           " (from https_proxy) failed on the way to the resources server " + https.Url("") + ": Connection refused"},
      {https.Url(""), {{"https_proxy", "socks5://127.0.0.1:1080"}},
       "updater: https_proxy: proxy scheme 'socks5' is not supported\n"},
  };
  for (const auto& [server, environment, message] : cases) {
    auto updater = StartThrough(server, environment);
    EXPECT_EQ(updater->Wait(std::chrono::seconds(60)), 1) << server << "\n" << Errors();
    EXPECT_EQ(Errors().rfind(message, 0), 0u) << Errors();
  }
  EXPECT_NE(Log().find("through the proxy 127.0.0.1:" + dead.substr(dead.rfind(':') + 1)), std::string::npos)
      << Log();
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_TRUE(https.Requests().empty());
}

TEST_F(ProxyTest, NoProxyCoveringTheServerGoesStraightToIt) {
  Tinyproxy proxy((folder_.Path() / "proxy").string());
  OfferOn(server_);
  for (const std::string no_proxy : {"127.0.0.1", "localhost, .example.com,127.0.0.1", "*"}) {
    fs::remove(Product() + ".args");
    auto updater = StartThrough(server_.Url(""), {{"http_proxy", proxy.Url()}, {"no_proxy", no_proxy}});
    EXPECT_EQ(updater->Wait(std::chrono::seconds(60)), 0) << no_proxy << "\n" << Errors();
    EXPECT_TRUE(ProductRelaunched()) << no_proxy;
  }
  EXPECT_EQ(proxy.Requests(), "");
  // Upper-case HTTP_PROXY is not read at all.
  auto updater = StartThrough(server_.Url(""), {{"HTTP_PROXY", proxy.Url()}});
  EXPECT_EQ(updater->Wait(std::chrono::seconds(60)), 0) << Errors();
  EXPECT_EQ(proxy.Requests(), "");
}

TEST_F(ProxyTest, AProxyThatAsksForCredentialsGetsThemFromTheUrlAndTheLogNeverShowsThePassword) {
  Tinyproxy proxy((folder_.Path() / "proxy").string(), std::make_pair("updater", "pass-word_1"));
  OfferOn(server_);
  const std::string address = "127.0.0.1:" + std::to_string(proxy.Port());
  // Without credentials the proxy answers 407: a failure, not a way round it.
  auto refused = StartThrough(server_.Url(""), {{"http_proxy", "http://" + address}});
  EXPECT_EQ(refused->Wait(std::chrono::seconds(60)), 1) << Errors();
  EXPECT_TRUE(server_.Requests().empty());
  const std::size_t refused_requests = SplitLines(proxy.Requests()).size();
  EXPECT_EQ(refused_requests, 1u) << proxy.Requests();

  // '-' written as %2D: the URL's user information is percent-decoded.
  auto updater = StartThrough(server_.Url(""), {{"http_proxy", "http://updater:pass%2Dword_1@" + address},
                                                {"UPDATER_LOG_LEVEL", "debug"}});
  ASSERT_EQ(updater->Wait(std::chrono::seconds(60)), 0) << Errors() << Log();
  EXPECT_TRUE(ProductRelaunched());
  EXPECT_EQ(SplitLines(proxy.Requests()).size() - refused_requests, server_.Requests().size());
  for (const std::string secret : {"pass-word_1", "pass%2Dword_1", "dXBkYXRlcjpwYXNzLXdvcmRfMQ"}) {
    EXPECT_EQ(Log().find(secret), std::string::npos) << secret;
    EXPECT_EQ(Errors().find(secret), std::string::npos) << secret;
  }
}

// Debian's squid asks for NTLM: answered with the proxy URL's credentials
// (a user of a domain), for the reply and the download over HTTP and
// through the tunnel over HTTPS; a user it refuses fails the update with
// the proxy named; no credential reaches the log.
TEST_F(ProxyTest, AProxyThatAsksForNtlmIsAnsweredWithTheUrlsCredentials) {
  Squid proxy((folder_.Path() / "squid").string(), Squid::SignIn::Ntlm);
  CuttingProxy mended(proxy.Port(), UINT64_MAX, MendNtlmChallenge);
  OfferOn(server_);
  const std::string address = "127.0.0.1:" + std::to_string(mended.Port());
  const std::string url = std::string("http://TESTDOM%5C") + Squid::kUser + ":pass-word_1@" + address;
  auto updater = StartThrough(server_.Url(""), {{"http_proxy", url}, {"UPDATER_LOG_LEVEL", "debug"}});
  ASSERT_EQ(updater->Wait(std::chrono::seconds(60)), 0) << Errors() << Log() << proxy.AccessLog();
  EXPECT_TRUE(ProductRelaunched());
  EXPECT_NE(proxy.AccessLog().find("GET " + server_.Url("/files/setup.run") + " tester "), std::string::npos)
      << proxy.AccessLog();
  EXPECT_NE(Log().find("The proxy " + address + " asks for NTLM sign-in"), std::string::npos) << Log();

  TestServer https(ca_.IssueServerCertificate("127.0.0.1"));
  OfferOn(https);
  fs::remove(Product() + ".args");
  auto secure = StartThrough(https.Url(""), {{"https_proxy", url}, {"UPDATER_LOG_LEVEL", "debug"}});
  ASSERT_EQ(secure->Wait(std::chrono::seconds(60)), 0) << Errors() << Log() << proxy.AccessLog();
  EXPECT_TRUE(ProductRelaunched());
  EXPECT_NE(proxy.AccessLog().find("CONNECT 127.0.0.1:" + std::to_string(https.Port()) + " tester "),
            std::string::npos)
      << proxy.AccessLog();
  EXPECT_FALSE(https.Requests().empty());
  for (const std::string secret : {"pass-word_1", "pass%2Dword_1"}) {
    EXPECT_EQ(Log().find(secret), std::string::npos) << secret;
    EXPECT_EQ(Errors().find(secret), std::string::npos) << secret;
  }

  fs::remove(Product() + ".args");
  auto refused = StartThrough(server_.Url(""), {{"http_proxy", "http://TESTDOM%5Cother:pass-word_1@" + address}});
  EXPECT_EQ(refused->Wait(std::chrono::seconds(60)), 1) << Errors() << Log();
  EXPECT_NE(Errors().find("the proxy " + address), std::string::npos) << Errors();
  EXPECT_NE(Errors().find("the proxy refused the NTLM sign-in (407)"), std::string::npos) << Errors();
  EXPECT_EQ(Errors().find("pass-word_1"), std::string::npos);
}

// A proxy that asks for Negotiate (Kerberos) alone is named as such, at
// once, never waited on.
TEST_F(ProxyTest, AProxyThatAsksOnlyForKerberosFailsSayingSo) {
  Squid proxy((folder_.Path() / "squid").string(), Squid::SignIn::NegotiateOnly);
  OfferOn(server_);
  const std::string address = "127.0.0.1:" + std::to_string(proxy.Port());
  for (const std::string& url : {"http://" + address, std::string("http://") + Squid::kUser + ":pw@" + address}) {
    auto updater = StartThrough(server_.Url(""), {{"http_proxy", url}});
    EXPECT_EQ(updater->Wait(std::chrono::seconds(60)), 1) << Errors() << Log();
    EXPECT_NE(Errors().find("the proxy asks for Kerberos sign-in, which is not supported"), std::string::npos)
        << Errors();
  }
  EXPECT_TRUE(server_.Requests().empty());
}

}  // namespace
}  // namespace Vintrel::Updater
