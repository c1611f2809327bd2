#include "download/HttpDownload.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <regex>
#include <boost/filesystem/operations.hpp>
#include <sstream>

#include "log/Log.h"
#include "support/FreePort.h"
#include "support/HttpBody.h"
#include "support/LogCapture.h"
#include "support/RawServer.h"
#include "support/SampleBytes.h"
#include "support/ScopedEnv.h"
#include "support/ScopedThreshold.h"
#include "support/TempDir.h"
#include "support/TestServer.h"

namespace Vintrel::Engine {
namespace {

namespace fs = boost::filesystem;
using Testing::LogCapture;
using Testing::RawServer;
using Testing::ReadBody;
using Testing::Reply;
using Testing::TestServer;

TEST(HttpDownload, UrlsChooseSchemeExtensionAndCredentials) {
  Testing::ScopedThreshold debug(kCategoryWeb, kLogDebug);
  TestServer server;
  server.Route("/files/setup.exe", Reply(200, "exe"));
  server.Route("/a/b.tar.gz", Reply(200, "gz"));
  server.Route("/dir/", Reply(200, "dir"));
  const std::string host = "127.0.0.1:" + std::to_string(server.Port());

  const struct {
    std::string url;
    std::string body;
    std::string extension;
  } cases[] = {
      {host + "/files/setup.exe", "exe", ".exe"},
      {"HTTP://" + host + "/a/b.tar.gz", "gz", ".gz"},
      {"http://" + host + "/dir/", "dir", ""},
      {"http://user:secret@" + host + "/files/setup.exe", "exe", ".exe"},
  };
  LogCapture log;
  for (const auto& c : cases) {
    HttpDownload download;
    download.Request(c.url, {});
    EXPECT_TRUE(download.ResponseOk()) << c.url;
    EXPECT_EQ(download.GetFileExtension(), c.extension) << c.url;
    EXPECT_EQ(ReadBody(download), c.body) << c.url;
    EXPECT_EQ(download.State(), TransferState::Complete) << c.url;
  }
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].headers.count("Authorization"), 0u);
  for (const auto& request : requests) {
    EXPECT_TRUE(std::regex_match(request.headers.at("User-Agent"),
                                 std::regex(R"(Updater/[0-9]+(\.[0-9]+)+ \((linux|windows); (x86_64|x86|aarch64)\))")))
        << request.headers.at("User-Agent");
  }
  EXPECT_EQ(requests[3].headers.at("Authorization"), "Basic dXNlcjpzZWNyZXQ=");
  EXPECT_TRUE(log.Contains("| web             | debug  | Authenticate with user\n")) << log.Text();
  EXPECT_TRUE(log.Contains("Request URI: http://user@" + host + "/files/setup.exe\n")) << log.Text();
  EXPECT_FALSE(log.Contains("secret"));
}

// A proxy setting that cannot be used, or a proxy that cannot be reached,
// fails every request, the later ones on the same transfer object too:
// never a direct connection instead.
TEST(HttpDownload, AProxyThatCannotBeUsedFailsEveryRequest) {
  TestServer server;
  server.Route("/file.bin", Reply(200, "direct"));
  Testing::ScopedEnv no_proxy("no_proxy", std::nullopt);
  Testing::ScopedEnv upper_no_proxy("NO_PROXY", std::nullopt);
  const std::string dead = "http://127.0.0.1:" + std::to_string(Testing::FreePort());
  for (const std::string& proxy : {std::string("socks5://127.0.0.1:1080"), dead}) {
    Testing::ScopedEnv http_proxy("http_proxy", proxy);
    for (const bool deadline : {false, true}) {
      HttpDownload download;
      if (deadline) download.SetDeadline(std::chrono::seconds(5));
      for (int attempt = 0; attempt < 2; ++attempt) {
        download.Request(server.Url("/file.bin"), {});
        EXPECT_EQ(download.State(), TransferState::ConnectionFailed) << proxy << " attempt " << attempt;
      }
    }
  }
  EXPECT_TRUE(server.Requests().empty());
}

TEST(HttpDownload, ResumeOffsetSendsARange) {
  TestServer server;
  const std::string body = Testing::SampleBytes(3000);
  server.Route("/file.bin", Reply(200, body));

  HttpDownload download;
  download.Request(server.Url("/file.bin"), {});
  EXPECT_EQ(ReadBody(download), body);

  HttpDownload resumed;
  resumed.SetResumeOffset(1000);
  std::ostringstream out;
  out << body.substr(0, 1000);
  out.seekp(0, std::ios::end);
  resumed.Request(server.Url("/file.bin"), {{"X-Test", "yes"}});
  EXPECT_EQ(resumed.ResponseStatus(), 206);
  EXPECT_EQ(resumed.ContentLength(), 2000);
  EXPECT_EQ(ReadBody(resumed, out), body.substr(1000));
  EXPECT_EQ(out.str(), body);
  EXPECT_EQ(resumed.BytesWritten(), 3000);
  EXPECT_DOUBLE_EQ(resumed.Progress(), 1.0);

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].headers.count("Range"), 0u);
  EXPECT_EQ(requests[1].headers.at("Range"), "bytes=1000-");
  EXPECT_EQ(requests[1].headers.at("X-Test"), "yes");
}

TEST(HttpDownload, ATellsTheOwnerWhenARangeWasIgnored) {
  TestServer server;
  Reply whole{200, Testing::SampleBytes(500)};
  whole.honour_range = false;
  server.Route("/file.bin", whole);
  HttpDownload download;
  download.SetResumeOffset(100);
  download.Request(server.Url("/file.bin"), {});
  EXPECT_TRUE(download.ResponseOk());
  EXPECT_EQ(download.ResponseStatus(), 200);
  EXPECT_EQ(download.ContentLength(), 500);
}

TEST(HttpDownload, RangeNotSatisfiableAnswers) {
  const struct {
    std::string content_range;
    bool response_ok;
    std::int64_t content_length;
    TransferState state;
    bool logged;
  } cases[] = {
      {"bytes */1000", true, 0, TransferState::Complete, false},
      {"bytes */1200", false, 200, TransferState::Pending, false},
      {"bytes */abc", false, 7, TransferState::Invalid, true},
      {"no total here", false, 7, TransferState::Pending, false},
  };
  for (const auto& c : cases) {
    TestServer server;
    Reply reply{416, "refused"};
    reply.honour_range = false;
    reply.headers = {{"Content-Range", c.content_range}};
    server.Route("/file.bin", reply);
    LogCapture log;

    HttpDownload download;
    download.SetResumeOffset(1000);
    download.Request(server.Url("/file.bin"), {});
    EXPECT_EQ(download.ResponseOk(), c.response_ok) << c.content_range;
    EXPECT_EQ(download.ContentLength(), c.content_length) << c.content_range;
    if (c.response_ok) {
      EXPECT_EQ(ReadBody(download), "") << c.content_range;
    }
    EXPECT_EQ(download.State(), c.state) << c.content_range;
    EXPECT_EQ(log.Contains("| web             | error  | Bad response header: Content-Range: " + c.content_range),
              c.logged)
        << c.content_range;
  }
}

TEST(HttpDownload, ABodyWithoutALengthIsReadToItsEnd) {
  const std::string body = Testing::SampleBytes(100000);
  TestServer server;
  Reply closed(200, body);
  closed.send_length = false;
  Reply chunked(200, body);
  chunked.chunked = true;
  // Stalls after its first 4 KiB; the deadline breaks the stream there,
  // after those have been handed over.
  Reply stalled = Reply::Trickle(body, std::chrono::seconds(1));
  stalled.send_length = false;
  server.Route("/closed", closed);
  server.Route("/chunked", chunked);
  server.Route("/stalled", stalled);
  const struct {
    std::string path;
    std::string body;
    TransferState state;
  } cases[] = {
      {"/closed", body, TransferState::Complete},
      {"/chunked", body, TransferState::Complete},
      {"/stalled", body.substr(0, 4096), TransferState::Truncated},
  };
  for (const auto& c : cases) {
    HttpDownload download;
    download.SetDeadline(std::chrono::milliseconds(500));
    download.Request(server.Url(c.path), {});
    EXPECT_TRUE(download.ResponseOk()) << c.path;
    EXPECT_EQ(download.ContentLength(), -1) << c.path;
    EXPECT_EQ(download.Progress(), -1.0) << c.path << ": no total, no fraction";
    EXPECT_EQ(ReadBody(download), c.body) << c.path;
    EXPECT_EQ(download.State(), c.state) << c.path;
    EXPECT_EQ(download.Progress(), -1.0) << c.path;
  }

  Reply json(200, R"({"resources": [{"product_sku": "A"}]})");
  json.chunked = true;
  server.Route("/json", json);
  HttpDownload download;
  boost::property_tree::ptree tree;
  ASSERT_TRUE(download.GetJson(server.Url("/json"), tree));
  EXPECT_EQ(tree.get<std::string>("resources..product_sku"), "A");
}

// A chunked body is whole at its last chunk, whether the trailer follows or
// not, and cut without it; a body read to its end leaves the connection to
// the next request.
TEST(HttpDownload, AChunkedBodyEndsAtItsLastChunkOnly) {
  const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  const struct {
    std::string raw;
    bool stay_open;
    std::string body;
    TransferState state;
  } cases[] = {
      {"5\r\nhello\r\n6\r\n world\r\n0\r\nX-Trailer: 1\r\n\r\n", false, "hello world", TransferState::Complete},
      // Not waited for: a server may keep the connection without a trailer.
      {"5\r\nhello\r\n0\r\n", true, "hello", TransferState::Complete},
      {"5\r\nhello\r\n", false, "hello", TransferState::Truncated},
      {"5\r\nhel", false, "hel", TransferState::Truncated},
      {"5\r\nhelloXY\r\n0\r\n\r\n", false, "hello", TransferState::Truncated},
  };
  for (const auto& c : cases) {
    RawServer server([&](Poco::Net::StreamSocket& client, const std::atomic<bool>& stopping) {
      const std::string answer = head + c.raw;
      client.sendBytes(answer.data(), static_cast<int>(answer.size()), MSG_NOSIGNAL);
      while (c.stay_open && !stopping && !client.poll(Poco::Timespan(0, 100000), Poco::Net::Socket::SELECT_READ)) {
      }
    });
    HttpDownload download;
    download.SetDeadline(std::chrono::seconds(20));
    download.Request(server.Url("/setup.exe"), {});
    ASSERT_TRUE(download.ResponseOk()) << c.raw;
    EXPECT_EQ(ReadBody(download), c.body) << c.raw;
    EXPECT_EQ(download.State(), c.state) << c.raw;
  }

  TestServer server;
  Reply chunked(200, Testing::SampleBytes(300000));
  chunked.chunked = true;
  server.Route("/chunked", chunked);
  server.Route("/length", Reply(200, Testing::SampleBytes(1000)));
  HttpDownload download;
  for (const std::string path : {"/chunked", "/length", "/chunked", "/chunked"}) {
    download.Request(server.Url(path), {});
    EXPECT_EQ(ReadBody(download), Testing::SampleBytes(path == "/chunked" ? 300000 : 1000)) << path;
    EXPECT_EQ(download.State(), TransferState::Complete) << path;
  }
  EXPECT_EQ(server.AcceptedConnections(), 1);
}

TEST(HttpDownload, AReadHandsOverWhatHasArrived) {
  // 100 bytes every 200 ms: a read that waited for a whole chunk would
  // take two seconds.
  TestServer server;
  Reply slow = Reply::Trickle(Testing::SampleBytes(2000), std::chrono::milliseconds(200));
  slow.write_size = 100;
  server.Route("/slow", slow);
  HttpDownload download;
  download.Request(server.Url("/slow"), {});
  ASSERT_TRUE(download.HasMoreData());
  std::ostringstream out;
  const std::int64_t first = download.ReadChunk(out);
  EXPECT_GT(first, 0);
  EXPECT_LE(first, 100);
  EXPECT_GT(download.Progress(), 0.0);
  EXPECT_EQ(ReadBody(download, out).size() + static_cast<std::size_t>(first), 2000u);
  EXPECT_EQ(out.str(), Testing::SampleBytes(2000));
}

TEST(HttpDownload, ContentDispositionNamesTheExtension) {
  const std::pair<std::string, std::string> cases[] = {
      {"attachment; filename=setup.exe", ".exe"},
      {"attachment; filename=\"setup.exe\"", ".exe"},
      {"attachment; filename=\"My Setup.exe\"", ".bin"},
      {"inline", ".bin"},
  };
  for (const auto& [value, extension] : cases) {
    TestServer server;
    Reply reply{200, "x"};
    reply.headers = {{"Content-Disposition", value}};
    server.Route("/download/file.bin", reply);
    HttpDownload download;
    download.Request(server.Url("/download/file.bin"), {});
    EXPECT_EQ(download.GetFileExtension(), extension) << value;
  }
}

TEST(HttpDownload, OneConnectionPerHostUntilTheHostChanges) {
  TestServer first;
  TestServer second;
  first.Route("/a", Reply(200, "first"));
  second.Route("/b", Reply(200, "second"));
  HttpDownload download;
  for (int i = 0; i < 3; ++i) {
    download.Request(first.Url("/a"), {});
    EXPECT_EQ(ReadBody(download), "first");
  }
  download.Request(second.Url("/b"), {});
  EXPECT_EQ(ReadBody(download), "second");
  download.Request(first.Url("/a"), {});
  EXPECT_EQ(ReadBody(download), "first");
  EXPECT_EQ(first.AcceptedConnections(), 2);
  EXPECT_EQ(second.AcceptedConnections(), 1);
}

TEST(HttpDownload, AnUnreadBodyDoesNotSpillIntoTheNextAnswer) {
  TestServer server;
  server.Route("/missing", Reply(404, std::string(5000, 'x')));
  server.Route("/file", Reply(200, "the file"));
  HttpDownload download;
  download.Request(server.Url("/missing"), {});
  EXPECT_FALSE(download.ResponseOk());
  download.Request(server.Url("/file"), {});
  EXPECT_TRUE(download.ResponseOk());
  EXPECT_EQ(ReadBody(download), "the file");
}

TEST(HttpDownload, BodiesThatBreakOff) {
  const std::string body = Testing::SampleBytes(100000);
  const struct {
    const char* name;
    bool reset;
  } cases[] = {
      {"clean close", false},
      {"reset", true},
  };
  for (const auto& c : cases) {
    TestServer server;
    Reply reply{200, body};
    reply.cut_after = 30000;
    reply.reset = c.reset;
    server.Route("/cut", reply);
    HttpDownload download;
    download.Request(server.Url("/cut"), {});
    ASSERT_TRUE(download.ResponseOk()) << c.name;
    const std::string received = ReadBody(download);
    EXPECT_EQ(download.State(), TransferState::Truncated) << c.name;
    EXPECT_LE(received.size(), 30000u) << c.name;
    EXPECT_EQ(received, body.substr(0, received.size())) << c.name;
  }
}

// Logged without the password a URL may carry.
TEST(HttpDownload, ARefusedConnectionIsLogged) {
  const std::uint16_t port = Testing::FreePort();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/x";
  LogCapture log;
  HttpDownload download;
  download.Request(url, {});
  EXPECT_FALSE(download.ResponseOk());
  EXPECT_EQ(download.State(), TransferState::ConnectionFailed);
  EXPECT_FALSE(download.HasMoreData());
  EXPECT_TRUE(log.Contains("| web             | error  | Error connecting to " + url + ": ")) << log.Text();

  download.Request("http://user:secret@127.0.0.1:" + std::to_string(port) + "/x", {});
  EXPECT_TRUE(log.Contains("| web             | error  | Error connecting to http://user@127.0.0.1:" +
                           std::to_string(port) + "/x: "))
      << log.Text();
  EXPECT_FALSE(log.Contains("secret")) << log.Text();
}

// However many interim answers ("100 Continue") a server sends, the head of
// the answer is bounded: in time, and in size.
TEST(HttpDownload, InterimAnswersWithoutEndAreBounded) {
  const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
  const auto send = [&](Poco::Net::StreamSocket& client) {
    client.sendBytes(interim.data(), static_cast<int>(interim.size()), MSG_NOSIGNAL);
  };
  // One every tenth of a second, for ever: the client's going away ends it.
  RawServer slow([&](Poco::Net::StreamSocket& client, const std::atomic<bool>& stopping) {
    while (!stopping) {
      send(client);
      if (client.poll(Poco::Timespan(0, 100000), Poco::Net::Socket::SELECT_READ)) return;
    }
  });
  // As fast as they go.
  RawServer flood([&](Poco::Net::StreamSocket& client, const std::atomic<bool>& stopping) {
    while (!stopping) send(client);
  });
  const struct {
    const RawServer& server;
    std::string logged;
  } cases[] = {
      {slow, "no response head within its deadline"},
      {flood, "the response head is too long"},
  };
  for (const auto& c : cases) {
    LogCapture log;
    HttpDownload download;
    download.SetHeadDeadline(c.server.Port() == slow.Port() ? std::chrono::seconds(1) : std::chrono::seconds(30));
    download.Request(c.server.Url("/setup.exe"), {});
    EXPECT_FALSE(download.ResponseOk()) << c.logged;
    EXPECT_EQ(download.State(), TransferState::ConnectionFailed) << c.logged;
    EXPECT_TRUE(log.Contains(c.logged)) << log.Text();
  }
}

TEST(HttpDownload, AnUnparsableUrlRaises) {
  HttpDownload download;
  EXPECT_THROW(download.Request("http://127.0.0.1:99999999/x", {}), Poco::Exception);
}

TEST(HttpDownload, GetJson) {
  TestServer server;
  server.Route("/good", Reply(200, R"({"resources": [{"id": "7"}]})"));
  server.Route("/bad", Reply(200, R"({"resources": )"));
  server.Route("/deep", Reply(200, std::string(100000, '[') + std::string(100000, ']')));
  server.Route("/refused", Reply(500, R"({"error": "x"})"));
  // A terabyte of zeros, announced or not; and many tiny values.
  Testing::TempDir dir;
  const std::string endless = dir / "endless";
  Testing::WriteFile(endless, "");
  fs::resize_file(endless, std::uintmax_t{1} << 40);
  Reply announced(200);
  announced.body_file = endless;
  Reply unannounced = announced;
  unannounced.send_length = false;
  server.Route("/announced", announced);
  server.Route("/unannounced", unannounced);
  std::string tiny = R"({"resources": [0)";
  for (int i = 0; i < 30000; ++i) tiny += ",0";
  server.Route("/tiny", Reply(200, tiny + "]}"));

  HttpDownload download;
  boost::property_tree::ptree tree;
  tree.put("stale", "yes");
  ASSERT_TRUE(download.GetJson(server.Url("/good"), tree));
  EXPECT_EQ(tree.get_child("resources").front().second.get<std::string>("id"), "7");
  EXPECT_EQ(tree.count("stale"), 0u);

  for (const char* path : {"/bad", "/deep", "/announced", "/unannounced", "/tiny"}) {
    LogCapture log;
    EXPECT_FALSE(download.GetJson(server.Url(path), tree)) << path;
    EXPECT_TRUE(log.Contains("| web             | error  | Invalid json format Response: ")) << path << log.Text();
  }
  EXPECT_FALSE(download.GetJson(server.Url("/refused"), tree));
}

TEST(HttpDownload, RedirectsAreFollowedWithTheRangeKept) {
  TestServer server;
  const std::string body = Testing::SampleBytes(2000);
  server.Route("/start", Reply::Redirect(302, "/next"));
  server.Route("/next", Reply::Redirect(307, server.Url("/files/real.msi")));
  server.Route("/files/real.msi", Reply(200, body));

  HttpDownload download;
  download.SetResumeOffset(500);
  download.Request(server.Url("/start"), {});
  ASSERT_TRUE(download.ResponseOk());
  EXPECT_EQ(download.ResponseStatus(), 206);
  EXPECT_EQ(download.GetFileExtension(), ".msi");
  EXPECT_EQ(ReadBody(download), body.substr(500));
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& request : requests) EXPECT_EQ(request.headers.at("Range"), "bytes=500-") << request.target;
}

TEST(HttpDownload, RedirectLimitsAndCredentials) {
  TestServer server;
  TestServer elsewhere("127.0.0.2");
  for (int i = 0; i < 6; ++i) {
    server.Route("/hop" + std::to_string(i), Reply::Redirect(301, "/hop" + std::to_string(i + 1)));
  }
  server.Route("/hop6", Reply(200, "too far"));
  server.Route("/hop1-only", Reply::Redirect(308, "/hop5"));
  server.Route("/away", Reply::Redirect(302, elsewhere.Url("/landing")));
  elsewhere.Route("/landing", Reply(200, "landed"));
  const std::string host = "127.0.0.1:" + std::to_string(server.Port());

  LogCapture log;
  HttpDownload download;
  download.Request(server.Url("/hop0"), {});
  EXPECT_FALSE(download.ResponseOk()) << "six redirects are one too many";
  EXPECT_TRUE(log.Contains("Too many redirects for " + server.Url("/hop0"))) << log.Text();

  download.Request(server.Url("/hop1-only"), {});
  EXPECT_TRUE(download.ResponseOk()) << "two redirects are fine";
  EXPECT_EQ(ReadBody(download), "too far");

  download.Request("http://user:pw@" + host + "/away", {});
  EXPECT_TRUE(download.ResponseOk());
  EXPECT_EQ(ReadBody(download), "landed");
  EXPECT_EQ(server.Requests().back().headers.count("Authorization"), 1u);
  ASSERT_EQ(elsewhere.Requests().size(), 1u);
  EXPECT_EQ(elsewhere.Requests()[0].headers.count("Authorization"), 0u) << "credentials leaked to another host";
}

// Only http and https are fetched, whatever scheme a redirect names: an
// ftp:// address on the server's own port is never asked over HTTP.
TEST(HttpDownload, ARedirectToAnotherSchemeIsRefused) {
  TestServer server;
  const std::string port = std::to_string(server.Port());
  server.Route("/setup.exe", Reply(200, "installer"));
  for (const std::string scheme : {"ftp", "file", "gopher"}) {
    const std::string target = scheme + "://127.0.0.1:" + port + "/setup.exe";
    server.Route("/away", Reply::Redirect(302, target));
    const std::size_t before = server.Requests().size();
    LogCapture log;
    HttpDownload download;
    download.Request(server.Url("/away"), {});
    EXPECT_FALSE(download.ResponseOk()) << scheme;
    EXPECT_FALSE(download.HasMoreData()) << scheme;
    EXPECT_EQ(server.Requests().size(), before + 1) << scheme;
    EXPECT_TRUE(log.Contains("Refusing redirect to " + target + ": only http and https are fetched")) << log.Text();
  }
}

}  // namespace
}  // namespace Vintrel::Engine
