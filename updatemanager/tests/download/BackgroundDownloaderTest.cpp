#include "download/BackgroundDownloader.h"

#include <Poco/Net/ServerSocket.h>
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "log/Log.h"
#include "support/LogCapture.h"
#include "support/Md5.h"
#include "support/TempDir.h"
#include "support/TestServer.h"
#include "support/WaitFor.h"

namespace Vintrel::UpdateManager {
namespace {

namespace fs = boost::filesystem;
using Testing::LogCapture;
using Testing::ReadFile;
using Testing::Reply;
using Testing::TempDir;
using Testing::TestServer;
using Testing::WaitFor;
using Testing::WriteFile;

std::string Body(std::size_t size) {
  std::string body(size, '\0');
  std::uint32_t state = 7;
  for (auto& byte : body) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 16);
  }
  return body;
}

bool Finished(const BackgroundDownloader& downloader) {
  const DownloadState state = downloader.GetState();
  return state == DownloadState::Interrupted || state == DownloadState::Verified || state == DownloadState::Failed;
}

DownloadState RunToEnd(BackgroundDownloader& downloader, const DownloadRequest& request) {
  downloader.Start(request);
  EXPECT_TRUE(WaitFor([&] { return Finished(downloader); }));
  return downloader.GetState();
}

class BackgroundDownloaderTest : public testing::Test {
 protected:
  DownloadRequest RequestFor(const std::string& path, std::int64_t resume_from = 0) {
    return DownloadRequest{server_.Url(path), file_, Testing::Md5Hex(body_), static_cast<std::int64_t>(body_.size()), resume_from};
  }

  const std::string body_ = Body(300000);
  TempDir dir_;
  const std::string file_ = dir_ / "Downloads/setup.exe";
  TestServer server_;

  void SetUp() override { fs::create_directories(dir_.Path() / "Downloads"); }
};

TEST_F(BackgroundDownloaderTest, AFullDownloadIsVerified) {
  Reply reply(200, body_);
  reply.headers = {{"Content-Disposition", "attachment; filename=\"installer.msi\""}};
  server_.Route("/latest/setup", reply);
  BackgroundDownloader downloader;
  EXPECT_EQ(RunToEnd(downloader, RequestFor("/latest/setup")), DownloadState::Verified);
  EXPECT_EQ(downloader.GetComputedChecksum(), Testing::Md5Hex(body_));
  EXPECT_EQ(downloader.GetFileExtension(), ".msi");
  EXPECT_DOUBLE_EQ(downloader.GetProgress(), 1.0);
  EXPECT_EQ(ReadFile(file_), body_);
}

TEST_F(BackgroundDownloaderTest, StopThenResumeWithARange) {
  server_.Route("/setup.exe", Reply::Trickle(body_));

  BackgroundDownloader downloader;
  downloader.Start(RequestFor("/setup.exe"));
  ASSERT_TRUE(WaitFor([&] { return downloader.GetProgress() > 0.1; }));
  downloader.Stop();
  EXPECT_EQ(downloader.GetState(), DownloadState::Interrupted);
  const auto partial = static_cast<std::int64_t>(fs::file_size(file_));
  ASSERT_GT(partial, 0);
  ASSERT_LT(partial, static_cast<std::int64_t>(body_.size()));

  server_.Route("/setup.exe", Reply(200, body_));
  EXPECT_EQ(RunToEnd(downloader, RequestFor("/setup.exe", partial)), DownloadState::Verified);
  EXPECT_EQ(ReadFile(file_), body_);
  EXPECT_EQ(server_.Requests().back().headers.at("Range"), "bytes=" + std::to_string(partial) + "-");
}

TEST_F(BackgroundDownloaderTest, AnAlreadyCompleteFileIsVerifiedFromA416) {
  server_.Route("/setup.exe", Reply(200, body_));
  WriteFile(file_, body_);
  BackgroundDownloader downloader;
  EXPECT_EQ(RunToEnd(downloader, RequestFor("/setup.exe", static_cast<std::int64_t>(body_.size()))),
            DownloadState::Verified);
  EXPECT_EQ(ReadFile(file_), body_);
}

TEST_F(BackgroundDownloaderTest, ResumeAfterServerIgnoresRange) {
  Reply whole(200, body_);
  whole.honour_range = false;
  server_.Route("/setup.exe", whole);
  WriteFile(file_, body_.substr(0, 1000));
  BackgroundDownloader downloader;
  EXPECT_EQ(RunToEnd(downloader, RequestFor("/setup.exe", 1000)), DownloadState::Verified);
  EXPECT_EQ(ReadFile(file_), body_);
  EXPECT_EQ(server_.Requests().back().headers.at("Range"), "bytes=1000-");
}

TEST_F(BackgroundDownloaderTest, APartialFileOfTheWrongSizeIsFetchedAgainFromTheStart) {
  server_.Route("/setup.exe", Reply(200, body_));
  WriteFile(file_, "stale bytes of another download");
  BackgroundDownloader downloader;
  EXPECT_EQ(RunToEnd(downloader, RequestFor("/setup.exe", 1000)), DownloadState::Verified);
  EXPECT_EQ(ReadFile(file_), body_);
  EXPECT_EQ(server_.Requests().back().headers.count("Range"), 0u);
}

TEST_F(BackgroundDownloaderTest, FailedChecksAreLogged) {
  Reply short_answer(206, "extra");
  short_answer.honour_range = false;
  short_answer.send_length = false;
  server_.Route("/setup.exe", Reply(200, body_));
  server_.Route("/no-length", short_answer);

  const struct {
    const char* name;
    std::string path;
    std::string checksum;
    std::int64_t resume_from;
    std::string line;
  } cases[] = {
      {"wrong checksum", "/setup.exe", std::string(32, '0'), 0, "| download        | error  | Bad checksum for " + file_},
      {"upper-case checksum", "/setup.exe", "", 0, "| download        | error  | Bad checksum for " + file_},
      {"missing checksum", "/setup.exe", "", 0,
       "| download        | error  | No expected checksum for " + file_ + ". Can't verify download.\n"},
      {"wrong size", "/no-length", Testing::Md5Hex(body_), 1000,
       "| download        | error  | The size of " + file_ + " is 1000 while 999 is expected\n"},
  };
  for (const auto& c : cases) {
    fs::remove(file_);
    if (c.resume_from > 0) WriteFile(file_, body_.substr(0, static_cast<std::size_t>(c.resume_from)));
    DownloadRequest request = RequestFor(c.path, c.resume_from);
    request.checksum = c.checksum;
    if (std::string(c.name) == "upper-case checksum") {
      request.checksum = Testing::Md5Hex(body_);
      for (auto& ch : request.checksum) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    LogCapture log;
    BackgroundDownloader downloader;
    EXPECT_EQ(RunToEnd(downloader, request), DownloadState::Failed) << c.name;
    EXPECT_EQ(downloader.GetFailure(), DownloadFailure::Unverified) << c.name;
    EXPECT_TRUE(log.Contains(c.line)) << c.name << "\n" << log.Text();
  }
}

TEST_F(BackgroundDownloaderTest, ARefusedConnectionIsAnInterruption) {
  std::uint16_t port = 0;
  {
    Poco::Net::ServerSocket unused(Poco::Net::SocketAddress("127.0.0.1", 0));
    port = unused.address().port();
  }
  DownloadRequest request = RequestFor("/setup.exe");
  request.url = "http://127.0.0.1:" + std::to_string(port) + "/setup.exe";
  BackgroundDownloader downloader;
  EXPECT_EQ(RunToEnd(downloader, request), DownloadState::Interrupted);
}

TEST_F(BackgroundDownloaderTest, RefusedStatusesAndBadUrlsFail) {
  server_.Route("/gone", Reply(404, "no"));
  BackgroundDownloader downloader;
  LogCapture refused;
  EXPECT_EQ(RunToEnd(downloader, RequestFor("/gone")), DownloadState::Failed);
  EXPECT_EQ(downloader.GetFailure(), DownloadFailure::Refused);
  EXPECT_TRUE(refused.Contains("| web             | error  | Server answered 404 (Not Found) for " + server_.Url("/gone")))
      << refused.Text();

  DownloadRequest bad = RequestFor("/setup.exe");
  bad.url = "http://127.0.0.1:99999999/x";
  LogCapture log;
  EXPECT_EQ(RunToEnd(downloader, bad), DownloadState::Failed);
  EXPECT_EQ(downloader.GetFailure(), DownloadFailure::UnsupportedAddress);
  EXPECT_TRUE(log.Contains("| download        | error  | Error while downloading " + bad.url + " to " + file_ + " : "))
      << log.Text();
}

TEST_F(BackgroundDownloaderTest, ACutBodyIsInterruptedThenResumed) {
  for (const bool reset : {false, true}) {
    fs::remove(file_);
    Reply cut(200, body_);
    cut.cut_after = 100000;
    cut.reset = reset;
    server_.Route("/setup.exe", cut);
    BackgroundDownloader downloader;
    EXPECT_EQ(RunToEnd(downloader, RequestFor("/setup.exe")), DownloadState::Interrupted) << reset;
    const auto partial = static_cast<std::int64_t>(fs::file_size(file_));
    EXPECT_LE(partial, 100000) << reset;

    server_.Route("/setup.exe", Reply(200, body_));
    EXPECT_EQ(RunToEnd(downloader, RequestFor("/setup.exe", partial)), DownloadState::Verified) << reset;
    EXPECT_EQ(ReadFile(file_), body_) << reset;
  }
}

// Any other scheme fails at once rather than leaving a download that never
// starts.
TEST_F(BackgroundDownloaderTest, OnlyHttpAndHttpsAreFetched) {
  for (const std::string url : {"FTP://127.0.0.1/setup.exe", "ftp://127.0.0.1/setup.exe", "file:///etc/setup.exe"}) {
    BackgroundDownloader downloader;
    DownloadRequest request = RequestFor("/setup.exe");
    request.url = url;
    LogCapture log;
    downloader.Start(request);
    EXPECT_EQ(downloader.GetState(), DownloadState::Failed) << url;
    EXPECT_EQ(downloader.GetFailure(), DownloadFailure::UnsupportedAddress) << url;
    EXPECT_TRUE(log.Contains("Refusing to download " + url + ": only http and https are fetched")) << log.Text();
  }
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_FALSE(fs::exists(file_));

  // Without a scheme, a URL means http.
  server_.Route("/setup.exe", Reply(200, body_));
  BackgroundDownloader downloader;
  DownloadRequest plain = RequestFor("/setup.exe");
  plain.url = plain.url.substr(plain.url.find("://") + 3);
  EXPECT_EQ(RunToEnd(downloader, plain), DownloadState::Verified) << plain.url;
}

TEST_F(BackgroundDownloaderTest, DestroyingMidTransferStopsAfterAChunk) {
  server_.Route("/setup.exe", Reply::Trickle(body_, std::chrono::milliseconds(20)));
  {
    BackgroundDownloader downloader;
    downloader.Start(RequestFor("/setup.exe"));
    ASSERT_TRUE(WaitFor([&] { return downloader.GetProgress() > 0.05; }));
  }
  // The whole body takes about 1.5 s to arrive; the worker stopped long before.
  EXPECT_LT(fs::file_size(file_), body_.size() / 2);
}

}  // namespace
}  // namespace Vintrel::UpdateManager
