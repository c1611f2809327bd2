#include <Poco/Net/SSLManager.h>
#include <fcntl.h>
#include <openssl/ssl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <boost/filesystem.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "download/HttpDownload.h"
#include "download/SSLContextInitializer.h"
#include "log/Log.h"
#include "support/HttpBody.h"
#include "support/LogCapture.h"
#include "support/ScopedEnv.h"
#include "support/ScopedThreshold.h"
#include "support/TempDir.h"
#include "support/TestServer.h"
#include "support/Tinyproxy.h"
#include "support/TlsMaterial.h"

namespace Vintrel::Engine {
namespace {

namespace fs = boost::filesystem;
using Testing::Fetch;
using Testing::LogCapture;
using Testing::Reply;
using Testing::ScopedEnv;
using Testing::TempDir;
using Testing::TestCa;
using Testing::TestServer;
using Testing::Tinyproxy;

class TlsTest : public testing::Test {
 protected:
  // One authority for the whole binary: the client context that trusts it
  // is set up once per process.
  static TempDir& SharedDir() {
    static TempDir dir;
    return dir;
  }
  static const TestCa& SharedAuthority() {
    static const TestCa authority(SharedDir().Path().string(), "Trusted Test CA");
    return authority;
  }
  TempDir& dir_ = SharedDir();
  const TestCa& trusted_ = SharedAuthority();
  // OpenSSL's default locations, which the client context loads too, are
  // pointed at the test authority.
  ScopedEnv cert_file_{"SSL_CERT_FILE", trusted_.CertificateFile()};
};

TEST_F(TlsTest, ATrustedCertificateForThePeerSucceeds) {
  Poco::Vintrel::SSLContextInitializer initializer;
  TestServer server(trusted_.IssueServerCertificate("127.0.0.1"));
  server.Route("/setup.exe", Reply(200, "over tls"));

  HttpDownload download;
  EXPECT_EQ(Fetch(download, server.Url("/setup.exe")), "over tls");
  EXPECT_EQ(download.State(), TransferState::Complete);
  const std::string upper = "HTTPS://127.0.0.1:" + std::to_string(server.Port()) + "/setup.exe";
  EXPECT_EQ(Fetch(download, upper), "over tls");
  EXPECT_EQ(server.AcceptedConnections(), 1);
}

TEST_F(TlsTest, AnonymousAndNullCiphersAreNeitherOfferedNorAccepted) {
  Poco::Vintrel::SSLContextInitializer initializer;
  SSL_CTX* client = Poco::Net::SSLManager::instance().defaultClientContext()->sslContext();
  STACK_OF(SSL_CIPHER)* offered = SSL_CTX_get_ciphers(client);
  ASSERT_NE(offered, nullptr);
  ASSERT_GT(sk_SSL_CIPHER_num(offered), 0);
  for (int i = 0; i < sk_SSL_CIPHER_num(offered); ++i) {
    const SSL_CIPHER* cipher = sk_SSL_CIPHER_value(offered, i);
    EXPECT_NE(SSL_CIPHER_get_auth_nid(cipher), NID_auth_null) << SSL_CIPHER_get_name(cipher);
    EXPECT_NE(SSL_CIPHER_get_cipher_nid(cipher), NID_undef) << SSL_CIPHER_get_name(cipher);
  }

  // Servers that would settle for nothing better, whatever OpenSSL's own
  // security level on their side.
  Testing::TlsFiles anonymous;
  anonymous.ciphers = "aNULL:@SECLEVEL=0";
  Testing::TlsFiles unencrypted = trusted_.IssueServerCertificate("127.0.0.1");
  unencrypted.ciphers = "eNULL:@SECLEVEL=0";
  // Both live through the whole test: one server's end never overlaps the
  // other's handshake.
  TestServer anonymous_server(anonymous);
  TestServer unencrypted_server(unencrypted);
  for (TestServer* server : {&anonymous_server, &unencrypted_server}) {
    server->Route("/setup.exe", Reply(200, "must not arrive"));
    HttpDownload download;
    EXPECT_EQ(Fetch(download, server->Url("/setup.exe")), "") << server->Url("");
    EXPECT_EQ(download.State(), TransferState::ConnectionFailed) << server->Url("");
    EXPECT_TRUE(server->Requests().empty()) << server->Url("");
  }
}

// A server that answers slowly but steadily defeats time-outs per receive;
// the deadline ends the whole exchange, over both schemes, and leaves fast
// exchanges and the certificate checks as they were.
TEST_F(TlsTest, ADeadlineEndsSlowExchangesOverBothSchemes) {
  Poco::Vintrel::SSLContextInitializer initializer;
  TestServer plain;
  TestServer secure(trusted_.IssueServerCertificate("127.0.0.1"));
  TestCa stranger(dir_.Path().string(), "Unknown CA");
  TestServer untrusted(stranger.IssueServerCertificate("127.0.0.1"));
  Reply slow_head(200, "late");
  slow_head.delay_before = std::chrono::seconds(4);
  for (TestServer* server : {&plain, &secure, &untrusted}) {
    server->Route("/fast", Reply(200, "fast"));
    server->Route("/slow-head", slow_head);
    // 400 KiB at 4 KiB every 100 ms: ten seconds in all.
    server->Route("/slow-body", Reply::Trickle(std::string(400 * 1024, 'b'), std::chrono::milliseconds(100)));
  }
  for (TestServer* server : {&plain, &secure}) {
    HttpDownload download;
    download.SetDeadline(std::chrono::seconds(1));
    EXPECT_EQ(Fetch(download, server->Url("/fast")), "fast") << server->Url("");
    EXPECT_EQ(download.State(), TransferState::Complete);
    for (const std::string path : {"/slow-head", "/slow-body", "/fast"}) {
      const auto start = std::chrono::steady_clock::now();
      const std::string body = Fetch(download, server->Url(path));
      const auto took = std::chrono::steady_clock::now() - start;
      if (path == "/fast") {
        EXPECT_EQ(body, "fast") << "usable again after a deadline";
        continue;
      }
      EXPECT_NE(download.State(), TransferState::Complete) << server->Url(path);
      EXPECT_LT(took, std::chrono::seconds(3)) << server->Url(path) << " ended by the deadline, not by the server";
    }
  }
  HttpDownload download;
  download.SetDeadline(std::chrono::seconds(1));
  Fetch(download, untrusted.Url("/fast"));
  EXPECT_EQ(download.State(), TransferState::ConnectionFailed) << "the certificate is still checked";
}

// Through a CONNECT tunnel (Debian's tinyproxy) the exchange is the same:
// the certificate checked, the deadline in force, the session reused.
TEST_F(TlsTest, ATunnelThroughAProxyKeepsTheCertificateCheckAndTheDeadline) {
  Poco::Vintrel::SSLContextInitializer initializer;
  Tinyproxy proxy((dir_.Path() / "proxy").string());
  ScopedEnv https_proxy("https_proxy", proxy.Url());
  ScopedEnv no_proxy("no_proxy", std::nullopt);
  ScopedEnv upper_no_proxy("NO_PROXY", std::nullopt);
  TestServer secure(trusted_.IssueServerCertificate("127.0.0.1"));
  Reply slow_head(200, "late");
  slow_head.delay_before = std::chrono::seconds(4);
  secure.Route("/fast", Reply(200, "fast"));
  secure.Route("/slow-head", slow_head);
  const std::string tunnel = "CONNECT 127.0.0.1:" + std::to_string(secure.Port()) + "\n";

  HttpDownload download;
  download.SetDeadline(std::chrono::seconds(1));
  EXPECT_EQ(Fetch(download, secure.Url("/fast")), "fast");
  EXPECT_EQ(Fetch(download, secure.Url("/fast")), "fast");
  EXPECT_EQ(proxy.Requests(), tunnel) << "one tunnel for both";
  const auto start = std::chrono::steady_clock::now();
  Fetch(download, secure.Url("/slow-head"));
  EXPECT_NE(download.State(), TransferState::Complete);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << "ended by the deadline";
  EXPECT_EQ(Fetch(download, secure.Url("/fast")), "fast") << "usable again after a deadline";

  // A transfer that can be stopped (as downloads are) waits out a quiet
  // server as long as it would on a direct connection.
  Reply quiet(200, "after a pause");
  quiet.delay_before = std::chrono::milliseconds(1500);
  secure.Route("/quiet", quiet);
  std::atomic<int> keep_going{1};
  HttpDownload stoppable;
  stoppable.StopWhenCleared(&keep_going);
  EXPECT_EQ(Fetch(stoppable, secure.Url("/quiet")), "after a pause");
  EXPECT_EQ(stoppable.State(), TransferState::Complete);

  TestServer impostor(trusted_.IssueServerCertificate("update.example.com"));
  impostor.Route("/fast", Reply(200, "fast"));
  HttpDownload refused;
  refused.SetDeadline(std::chrono::seconds(1));
  EXPECT_EQ(Fetch(refused, impostor.Url("/fast")), "");
  EXPECT_EQ(refused.State(), TransferState::ConnectionFailed);
  EXPECT_TRUE(impostor.Requests().empty());
}

TEST_F(TlsTest, AnUntrustedCertificateIsLoggedAndRefused) {
  Poco::Vintrel::SSLContextInitializer initializer;
  TestCa stranger(dir_.Path().string(), "Unknown CA");
  TestServer server(stranger.IssueServerCertificate("127.0.0.1"));
  server.Route("/setup.exe", Reply(200, "must not arrive"));

  LogCapture log;
  HttpDownload download;
  EXPECT_EQ(Fetch(download, server.Url("/setup.exe")), "");
  EXPECT_FALSE(download.ResponseOk());
  EXPECT_EQ(download.State(), TransferState::ConnectionFailed);
  EXPECT_TRUE(std::regex_search(log.Text(),
                                std::regex(R"(\| certificate +\| error  \| Rejected server certificate: now: .+; valid from: .+; )"
                                           R"(expires on: .+; issuer: .*Unknown CA.*; subject: .*; common name: 127\.0\.0\.1; )"
                                           R"(depth: [0-9]+; error: [0-9]+; message: .+)")))
      << log.Text();
  EXPECT_TRUE(log.Contains("Error connecting to " + server.Url("/setup.exe") + ": ")) << log.Text();
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(TlsTest, ACertificateForAnotherHostIsRefusedEvenOnLoopback) {
  Poco::Vintrel::SSLContextInitializer initializer;
  TestServer server(trusted_.IssueServerCertificate("other.example"));
  server.Route("/setup.exe", Reply(200, "must not arrive"));
  HttpDownload download;
  EXPECT_EQ(Fetch(download, server.Url("/setup.exe")), "");
  EXPECT_EQ(download.State(), TransferState::ConnectionFailed);
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(TlsTest, ARedirectFromHttpsToHttpIsRefused) {
  Poco::Vintrel::SSLContextInitializer initializer;
  TestServer plain;
  plain.Route("/setup.exe", Reply(200, "downgraded"));
  TestServer server(trusted_.IssueServerCertificate("127.0.0.1"));
  server.Route("/setup.exe", Reply::Redirect(302, plain.Url("/setup.exe")));

  LogCapture log;
  HttpDownload download;
  download.Request(server.Url("/setup.exe"), {});
  EXPECT_FALSE(download.ResponseOk());
  EXPECT_FALSE(download.HasMoreData());
  EXPECT_TRUE(plain.Requests().empty());
  EXPECT_TRUE(log.Contains("| web             | error  | Refusing redirect from https to " + plain.Url("/setup.exe")))
      << log.Text();
}

// A file written for OpenSSL to read would be a name another local user
// could plant in a shared temporary folder: the authorities are loaded from
// memory, and neither folder is so much as touched.
TEST_F(TlsTest, TheBuiltInAuthoritiesAreTrustedWithoutWritingAnyFile) {
  const fs::path temp = dir_.Path() / "tmp";
  const fs::path home = dir_.Path() / "home";
  fs::create_directories(temp);
  fs::create_directories(home);
  // Creating and removing a file would move a folder's modification time.
  const std::time_t long_ago = 1000000;
  fs::last_write_time(temp, long_ago);
  fs::last_write_time(home, long_ago);
  ScopedEnv temp_dir("TMPDIR", temp.string());
  ScopedEnv home_dir("HOME", home.string());
  Testing::ScopedThreshold debug(kCategoryInit, kLogDebug);
  LogCapture log;
  Poco::Vintrel::SSLContextInitializer initializer;

  const std::string text = log.Text();
  std::smatch ready;
  ASSERT_TRUE(std::regex_search(text, ready, std::regex("client context ready, (\\d+) built-in authorities trusted\n")))
      << text;
  EXPECT_GT(std::stoi(ready[1].str()), 0);
  EXPECT_EQ(fs::last_write_time(temp), long_ago);
  EXPECT_EQ(fs::last_write_time(home), long_ago);
  EXPECT_TRUE(fs::is_empty(temp));
  EXPECT_TRUE(fs::is_empty(home));

  TestServer server(trusted_.IssueServerCertificate("127.0.0.1"));
  server.Route("/x", Reply(200, "works"));
  HttpDownload download;
  EXPECT_EQ(Fetch(download, server.Url("/x")), "works");
}

// OpenSSL reads its authorities' file at once, and would wait for ever on a
// FIFO named there: only a regular file is handed to it. A writer, whose
// opening waits for a reader and whose closing would end that reading,
// tells whether anything opened the FIFO before the test itself does.
TEST_F(TlsTest, AFifoAsTheAuthoritiesFileIsNeverOpened) {
  TempDir fifo_dir;
  const std::string fifo = fifo_dir / "authorities.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ScopedEnv cert_file("SSL_CERT_FILE", fifo);
  std::atomic<bool> released{false};
  std::atomic<bool> opened{false};
  std::thread writer([&] {
    const int descriptor = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (!released) opened = true;
    close(descriptor);
  });
  LogCapture log;
  Poco::Vintrel::SSLContextInitializer initializer;
  released = true;
  close(open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  writer.join();
  EXPECT_FALSE(opened);
  EXPECT_TRUE(log.Contains("TLS set-up: SSL_CERT_FILE names '" + fifo +
                           "', which is not a regular file: the authorities in it are not trusted"))
      << log.Text();
}

TEST_F(TlsTest, ASecondInitializerLeavesTheManagerAlone) {
  Poco::Vintrel::SSLContextInitializer first;
  const auto context = Poco::Net::SSLManager::instance().defaultClientContext();
  Testing::ScopedThreshold debug(kCategoryInit, kLogDebug);
  LogCapture log;
  Poco::Vintrel::SSLContextInitializer second;
  EXPECT_EQ(Poco::Net::SSLManager::instance().defaultClientContext().get(), context.get());
  EXPECT_EQ(log.Text(), "");
}

}  // namespace
}  // namespace Vintrel::Engine
