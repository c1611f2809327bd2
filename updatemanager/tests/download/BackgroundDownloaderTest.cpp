/*
 * Runs BackgroundDownloader against a local HTTP server and checks what a caller can see
 * afterwards: the end state, the failure reason, the file on disk, the requests the server got and
 * the log. A test sets a route, builds a request with RequestFor, alters it where needed and
 * starts the download, which goes on in the background while the test polls the state. The server
 * and the destination file are shared by all the cases within one test, so loops remove or rewrite
 * the file before the next download. Resuming takes a new Start with the offset at which the file
 * ends.
 */
#include "download/BackgroundDownloader.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "download/AppendFileStream.h"
#include "log/Log.h"
#include "support/FreePort.h"
#include "support/LogCapture.h"
#include "support/Md5.h"
#include "support/OpensslKey.h"
#include "support/SampleBytes.h"
#include "support/ScopedThreshold.h"
#include "support/Sha256.h"
#include "support/TempDir.h"
#include "support/TestServer.h"
#include "support/WaitFor.h"

namespace Vintrel::Engine {
namespace {

namespace fs = boost::filesystem;
using Testing::LogCapture;
using Testing::ReadFile;
using Testing::Reply;
using Testing::TempDir;
using Testing::TestServer;
using Testing::WaitFor;
using Testing::WriteFile;

// Interrupted counts as an end too: the worker is done, though a later Start may go on from the
// partial file. The state is read once, so that the three comparisons judge the same value while
// the worker may be changing it.
bool Finished(const BackgroundDownloader& downloader) {
  const DownloadState state = downloader.GetState();
  return state == DownloadState::Interrupted || state == DownloadState::Verified || state == DownloadState::Failed;
}

// Several tests call this repeatedly on one downloader. That works because Start leaves the former
// end state before it returns; otherwise the first poll would report the previous download's
// result. When the wait runs out, the test is marked as failed and the state of that moment is
// returned.
DownloadState RunToEnd(BackgroundDownloader& downloader, const DownloadRequest& request) {
  downloader.Start(request);
  EXPECT_TRUE(WaitFor([&] { return Finished(downloader); }));
  return downloader.GetState();
}

// Every request carries a publisher's signature of the body, so that each
// download that ends Verified also proves the SHA-256 computed as the bytes
// arrived (across stops, cuts, resumes and restarts) equal to the file's.
class BackgroundDownloaderTest : public testing::Test {
 protected:
  // The checksum, size and claim describe body_ whatever the route serves, so a route with other
  // content has to fail its checks. The offset is passed on as it is; a test that resumes must put
  // a file of that length in place itself.
  DownloadRequest RequestFor(const std::string& path, std::int64_t resume_from = 0) {
    return DownloadRequest{server_.Url(path),  file_, Testing::Md5Hex(body_), static_cast<std::int64_t>(body_.size()),
                           resume_from,        keys_, claim_};
  }

  // Leaves the signature empty; Signed fills it in from a claim that holds the size and SHA-256 of
  // the body.
  static ReleaseClaim Claim(const std::string& body) {
    return ReleaseClaim{"SKU", "2.0", static_cast<std::int64_t>(body.size()), Testing::Sha256Hex(body), "",
                        std::nullopt};
  }
  ReleaseClaim Signed(ReleaseClaim claim) const {
    claim.signature = publisher_.Sign(claim);
    return claim;
  }

  // The order of these members matters, since they are initialised as declared: publisher_ needs
  // dir_, keys_ needs publisher_, and claim_ needs both publisher_ and body_. Moving one above
  // what it uses would read an object not yet constructed.
  const std::string body_ = Testing::SampleBytes(300000);
  TempDir dir_;
  const Testing::OpensslKey publisher_{dir_.Path().string(), "publisher"};
  // A list of one key, shared by pointer with each request made by RequestFor.
  const std::shared_ptr<const std::vector<TrustedKey>> keys_ =
      std::make_shared<const std::vector<TrustedKey>>(1, *DecodePublicKey(publisher_.PublicBase64()));
  const ReleaseClaim claim_ = Signed(Claim(body_));
  const std::string file_ = dir_ / "Downloads/setup.exe";
  TestServer server_;

  // The destination lies in a subfolder of the temporary folder, which has to exist before a file
  // can be opened there.
  void SetUp() override { fs::create_directories(dir_.Path() / "Downloads"); }
};

TEST_F(BackgroundDownloaderTest, AFullDownloadIsVerified) {
  Reply reply(200, body_);
  // The address has no extension and the destination ends in .exe, so .msi can come from this
  // header alone. It changes the reported extension, not the name of the file written.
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
  // A slow body leaves time to stop in the middle; sent at once, it could be complete before the
  // progress is first polled.
  server_.Route("/setup.exe", Reply::Trickle(body_));

  BackgroundDownloader downloader;
  downloader.Start(RequestFor("/setup.exe"));
  ASSERT_TRUE(WaitFor([&] { return downloader.GetProgress() > 0.1; }));
  downloader.Stop();
  // Read without waiting: once Stop returns, the state is final and the file no longer grows, so
  // its size is a valid offset for the resume.
  EXPECT_EQ(downloader.GetState(), DownloadState::Interrupted);
  const auto partial = static_cast<std::int64_t>(fs::file_size(file_));
  ASSERT_GT(partial, 0);
  ASSERT_LT(partial, static_cast<std::int64_t>(body_.size()));

  // The whole body at full speed now, so that the second half of the test does not trickle.
  server_.Route("/setup.exe", Reply(200, body_));
  EXPECT_EQ(RunToEnd(downloader, RequestFor("/setup.exe", partial)), DownloadState::Verified);
  EXPECT_EQ(ReadFile(file_), body_);
  EXPECT_EQ(server_.Requests().back().headers.at("Range"), "bytes=" + std::to_string(partial) + "-");
}

// Neither a chunked body nor one ended by closing the connection announces its size. The size and
// checksums in the request are then what tells a whole file from a short one, both from the start
// and on a resume.
TEST_F(BackgroundDownloaderTest, AnInstallerWithoutALengthIsCheckedByTheDescription) {
  Reply chunked(200, body_);
  chunked.chunked = true;
  Reply closed(200, body_);
  closed.send_length = false;
  Reply cut = chunked;
  cut.cut_after = 100000;
  server_.Route("/chunked", chunked);
  server_.Route("/closed", closed);
  server_.Route("/cut", cut);
  const struct {
    std::string path;
    std::int64_t resume_from;
    DownloadState state;
  } cases[] = {
      {"/chunked", 0, DownloadState::Verified},
      {"/chunked", 1000, DownloadState::Verified},
      {"/closed", 0, DownloadState::Verified},
      {"/closed", 250000, DownloadState::Verified},
      // A cut chunked body looks like a clean end; the size and checksum
      // refuse it.
      {"/cut", 0, DownloadState::Failed},
  };
  for (const auto& c : cases) {
    fs::remove(file_);
    // The resumed part must be a true prefix of the body, or the checksums over the whole file
    // would not match.
    if (c.resume_from > 0) WriteFile(file_, body_.substr(0, static_cast<std::size_t>(c.resume_from)));
    BackgroundDownloader downloader;
    EXPECT_EQ(RunToEnd(downloader, RequestFor(c.path, c.resume_from)), c.state) << c.path << " " << c.resume_from;
    if (c.state == DownloadState::Verified) {
      EXPECT_EQ(ReadFile(file_), body_) << c.path << " " << c.resume_from;
      EXPECT_EQ(downloader.GetProgress(), -1.0) << "no total, so no fraction for the bar";
    } else {
      EXPECT_EQ(downloader.GetFailure(), DownloadFailure::Unverified) << c.path;
    }
  }
}

TEST_F(BackgroundDownloaderTest, EveryByteReceivedIsWrittenBeforeTheStateChanges) {
  // The destination is a pipe, so the test sees when the worker is done
  // with the file: its final flush cannot end before the test reads, and the
  // pipe reports the writer's close. A worker that published its state
  // before it closed the file is caught with the writer still open. A retry
  // reading the file's size at that moment would start over.
  constexpr std::size_t kReceived = kAppendBufferSize - 8192;
  // The part that arrives is 8 KiB short of a full write buffer, so it can stay in memory until
  // the final flush. The body is longer than that part, so the transfer ends as cut.
  const std::string body = Testing::SampleBytes(kAppendBufferSize + 65536);
  Reply cut(200, body);
  cut.cut_after = kReceived;
  server_.Route("/setup.exe", cut);
  ASSERT_EQ(mkfifo(file_.c_str(), 0600), 0);
  // Opened before the download starts, and without blocking: a plain open of a pipe for reading
  // would wait for a writer, and the worker's open for writing would in turn wait for a reader.
  const int fd = open(file_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);

  BackgroundDownloader downloader;
  // No keys and an empty claim will do, since a cut transfer ends as Interrupted before anything
  // is verified.
  downloader.Start(DownloadRequest{server_.Url("/setup.exe"), file_, Testing::Md5Hex(body),
                                   static_cast<std::int64_t>(body.size()), 0, nullptr, {}});
  std::vector<char> block(1 << 16);
  std::size_t drained = 0;
  DownloadState state = DownloadState::Idle;
  bool closed_before_the_state = false;
  for (;;) {
    // The state is read before the pipe, so bytes are drained only while the worker has not yet
    // published an end. Reads that return 0 (no writer yet) or -1 (nothing to read yet) are simply
    // tried again.
    state = downloader.GetState();
    if (state != DownloadState::Idle && state != DownloadState::Downloading) {
      // A timeout of zero looks at this very instant. Waiting here would give a late worker time
      // to close the file and would hide the wrong order. POLLHUP means that no writer holds the
      // pipe any more.
      pollfd ends{fd, POLLIN, 0};
      closed_before_the_state = poll(&ends, 1, 0) == 1 && (ends.revents & POLLHUP) != 0;
      break;
    }
    const ssize_t n = read(fd, block.data(), block.size());
    if (n > 0) drained += static_cast<std::size_t>(n);
  }
  // Whatever the order, the worker ends once the pipe is read to its end.
  for (;;) {
    // Zero now means that the writer has closed and the pipe is empty; a negative result means
    // that the writer is still there, so the loop waits up to a second for more.
    const ssize_t n = read(fd, block.data(), block.size());
    if (n == 0) break;
    if (n > 0) {
      drained += static_cast<std::size_t>(n);
    } else {
      pollfd ready{fd, POLLIN, 0};
      poll(&ready, 1, 1000);
    }
  }
  close(fd);
  downloader.Stop();
  EXPECT_EQ(state, DownloadState::Interrupted);
  EXPECT_TRUE(closed_before_the_state) << "the state changed while the file was still being written";
  // Bytes left in the buffer at the cut must reach the file as well, or a resume would start too
  // early.
  EXPECT_EQ(drained, kReceived);
}

TEST_F(BackgroundDownloaderTest, NoMoreIsWrittenThanTheDescriptionGives) {
  // 82 bytes described; the server offers 4 MiB, announced or not.
  const std::string endless(4 << 20, 'e');
  // An announced length of 4194304 is refused by comparing it with the 82 bytes expected. Without
  // a length, the excess shows only while bytes arrive, so the count must be checked during the
  // transfer. Either way the file is gone afterwards.
  Reply announced(200, endless);
  Reply unannounced(200, endless);
  unannounced.send_length = false;
  server_.Route("/announced", announced);
  server_.Route("/unannounced", unannounced);
  const std::pair<std::string, std::string> cases[] = {
      {"/announced", "The server announces " + std::to_string(endless.size()) + " bytes for " + file_},
      {"/unannounced", "The download of " + file_ + " passed the 82 bytes expected"},
  };
  for (const auto& [path, line] : cases) {
    LogCapture log;
    BackgroundDownloader downloader;
    DownloadRequest request = RequestFor(path);
    request.expected_size = 82;
    EXPECT_EQ(RunToEnd(downloader, request), DownloadState::Failed) << path;
    EXPECT_EQ(downloader.GetFailure(), DownloadFailure::Unverified) << path;
    EXPECT_FALSE(fs::exists(file_)) << path;
    EXPECT_TRUE(log.Contains(line)) << log.Text();
  }
}

TEST_F(BackgroundDownloaderTest, ADownloadTheDiskCannotHoldIsRefusedBeforeAnyRequest) {
  server_.Route("/setup.exe", Reply(200, body_));
  DownloadRequest request = RequestFor("/setup.exe");
  // 2 to the power of 60, or 1152921504606846976 bytes, is more than the disk has free. The check
  // comes before the connection, so the server sees no request and no file is created.
  request.expected_size = std::int64_t{1} << 60;
  LogCapture log;
  BackgroundDownloader downloader;
  EXPECT_EQ(RunToEnd(downloader, request), DownloadState::Failed);
  EXPECT_EQ(downloader.GetFailure(), DownloadFailure::NoSpace);
  EXPECT_TRUE(log.Contains("Not enough free space for " + file_ + ": 1152921504606846976 bytes needed, ")) << log.Text();
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_FALSE(fs::exists(file_));
}

TEST_F(BackgroundDownloaderTest, AStopEndsTheTransferWhateverTheServerDoes) {
  // Silent before its head, and silent after its first 4 KiB.
  Reply silent(200, body_);
  // The server stays silent for three seconds while the stop must return within two, so a stop
  // that waited for the next bytes would fail here.
  silent.delay_before = std::chrono::seconds(3);
  server_.Route("/silent", silent);
  server_.Route("/stalled", Reply::Trickle(body_, std::chrono::seconds(3)));
  for (const std::string path : {"/silent", "/stalled"}) {
    fs::remove(file_);
    BackgroundDownloader downloader;
    downloader.Start(RequestFor(path));
    // The list is checked for being non-empty before its last entry is read. Waiting for the
    // request makes sure that the stop hits a transfer under way and not one still to begin.
    ASSERT_TRUE(WaitFor([&] { return server_.Requests().size() > 0 && server_.Requests().back().target == path; }));
    if (path == "/stalled") {
      // The first 4 KiB must have arrived before the stop, because the partial file is compared
      // with exactly those bytes below.
      ASSERT_TRUE(WaitFor([&] { return downloader.GetProgress() > 0.0; }));
    }
    const auto asked = std::chrono::steady_clock::now();
    downloader.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2)) << path;
    EXPECT_EQ(downloader.GetState(), DownloadState::Interrupted) << path;
    if (path == "/stalled") {
      EXPECT_EQ(ReadFile(file_), body_.substr(0, 4096)) << "the partial file is kept for a resume";
    }
  }
}

// Asking for bytes from 300000 on, when the last one is number 299999, leaves the server nothing
// to send. That refusal is no failure here: the file on disk is checked by its digests and
// accepted.
TEST_F(BackgroundDownloaderTest, AnAlreadyCompleteFileIsVerifiedFromA416) {
  server_.Route("/setup.exe", Reply(200, body_));
  WriteFile(file_, body_);
  BackgroundDownloader downloader;
  EXPECT_EQ(RunToEnd(downloader, RequestFor("/setup.exe", static_cast<std::int64_t>(body_.size()))),
            DownloadState::Verified);
  EXPECT_EQ(ReadFile(file_), body_);
}

// The server answers the range with the whole body from byte 0. Appending it would give 301000
// bytes, so the 1000 already there must be replaced. The last request still carries the range,
// which shows that this answer was used and no second one was needed.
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

// A partial answer that does not continue the file where it ends is never
// appended: the file is fetched whole instead.
TEST_F(BackgroundDownloaderTest, ARangeThatDoesNotContinueTheFileStartsOver) {
  // In turn: a range that starts at 0 instead of 1000, one that starts rightly but gives a total
  // of 301000 instead of 300000, one that starts a byte too early, and an answer without the
  // header.
  const std::string ranges[] = {"bytes 0-299999/300000", "bytes 1000-300999/301000", "bytes 999-299999/300000", ""};
  for (const std::string& range : ranges) {
    SCOPED_TRACE(range);
    Reply misplaced(206, body_);
    misplaced.honour_range = false;
    if (!range.empty()) misplaced.headers = {{"Content-Range", range}};
    server_.Route("/setup.exe", misplaced);
    WriteFile(file_, body_.substr(0, 1000));
    // The server keeps its requests across the loop, so each case counts from here: one request
    // with the range, then one without.
    const std::size_t before = server_.Requests().size();
    LogCapture log;
    BackgroundDownloader downloader;
    EXPECT_EQ(RunToEnd(downloader, RequestFor("/setup.exe", 1000)), DownloadState::Verified) << log.Text();
    EXPECT_EQ(ReadFile(file_), body_);
    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), before + 2);
    EXPECT_EQ(requests[before].headers.at("Range"), "bytes=1000-");
    EXPECT_EQ(requests[before + 1].headers.count("Range"), 0u);
    EXPECT_TRUE(log.Contains("The server sent the range \"" + range + "\" for bytes 1000- of " + file_)) << log.Text();
  }
}

// A server that trickles keeps every single receive alive; judged over a
// window, the attempt is ended, and its bytes are kept for a resume.
TEST_F(BackgroundDownloaderTest, ATransferBelowTheLowSpeedLimitIsEnded) {
  Reply trickle(200, body_);
  // 100 bytes every 200 ms make 500 bytes a second, under the limit of 1024, though no pause is
  // longer than a fifth of a second. A timeout on single receives would let this run for ten
  // minutes.
  trickle.write_size = 100;
  trickle.delay_between = std::chrono::milliseconds(200);
  server_.Route("/setup.exe", trickle);
  LogCapture log;
  BackgroundDownloader downloader;
  downloader.SetLowSpeedLimit({1024, std::chrono::seconds(1)});
  EXPECT_EQ(RunToEnd(downloader, RequestFor("/setup.exe")), DownloadState::Interrupted);
  EXPECT_EQ(downloader.GetFailure(), DownloadFailure::TooSlow);
  const std::string kept = ReadFile(file_);
  EXPECT_GT(kept.size(), 0u);
  // What is kept must be an exact prefix of the body, as a resume appends to it.
  EXPECT_EQ(kept, body_.substr(0, kept.size()));
  EXPECT_TRUE(log.Contains("| download        | error  | The download of " + file_ +
                           " brought less than 1024 bytes a second; the attempt is ended\n"))
      << log.Text();
}

// The file holds 31 bytes while the request claims 1000. A range from 1000 would leave a gap, so
// the offset is dropped and the request goes out without a range.
TEST_F(BackgroundDownloaderTest, APartialFileOfTheWrongSizeIsFetchedAgainFromTheStart) {
  server_.Route("/setup.exe", Reply(200, body_));
  WriteFile(file_, "stale bytes of another download");
  BackgroundDownloader downloader;
  EXPECT_EQ(RunToEnd(downloader, RequestFor("/setup.exe", 1000)), DownloadState::Verified);
  EXPECT_EQ(ReadFile(file_), body_);
  EXPECT_EQ(server_.Requests().back().headers.count("Range"), 0u);
}

TEST_F(BackgroundDownloaderTest, FailedChecksAreLogged) {
  // Five bytes that rightly continue a file of 1000 but end far too soon. The range header is
  // valid and no length is sent, so the size check at the end is what catches it: 1005 instead of
  // 300000.
  Reply short_answer(206, "extra");
  short_answer.honour_range = false;
  short_answer.send_length = false;
  short_answer.headers = {{"Content-Range", "bytes 1000-1004/300000"}};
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
       "| download        | error  | The size of " + file_ + " is 1005 while 300000 is expected\n"},
  };
  for (const auto& c : cases) {
    fs::remove(file_);
    if (c.resume_from > 0) WriteFile(file_, body_.substr(0, static_cast<std::size_t>(c.resume_from)));
    DownloadRequest request = RequestFor(c.path, c.resume_from);
    request.checksum = c.checksum;
    // Compared as strings, since == on two char pointers would compare addresses. The table leaves
    // this row's checksum empty; it becomes the right MD5 in capitals here, which is still refused
    // because the comparison minds the case.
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

// A server that cannot be reached ends the attempt as Interrupted and not as Failed, unlike the
// 404 in the next test, where the server did answer.
TEST_F(BackgroundDownloaderTest, ARefusedConnectionIsAnInterruption) {
  const std::uint16_t port = Testing::FreePort();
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
  // The port is beyond 65535, the highest there is, so the address cannot be used at all. This is
  // reported apart from a refusal by the server.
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
    // The connection ends once with an orderly close and once with a reset. The length announced
    // for the body shows in both cases that bytes are missing.
    cut.reset = reset;
    server_.Route("/setup.exe", cut);
    BackgroundDownloader downloader;
    EXPECT_EQ(RunToEnd(downloader, RequestFor("/setup.exe")), DownloadState::Interrupted) << reset;
    const auto partial = static_cast<std::int64_t>(fs::file_size(file_));
    // Not an exact size: a reset may discard bytes that were sent but not yet read by the
    // receiver.
    EXPECT_LE(partial, 100000) << reset;

    server_.Route("/setup.exe", Reply(200, body_));
    EXPECT_EQ(RunToEnd(downloader, RequestFor("/setup.exe", partial)), DownloadState::Verified) << reset;
    EXPECT_EQ(ReadFile(file_), body_) << reset;
    // The digest has to cover the bytes kept from the first attempt as well as those fetched by
    // the second.
    EXPECT_EQ(downloader.GetComputedChecksum(), Testing::Md5Hex(body_)) << reset;
  }
}

// Any other scheme fails at once rather than leaving a download that never
// starts.
TEST_F(BackgroundDownloaderTest, OnlyHttpAndHttpsAreFetched) {
  // The test server would answer, were any of these fetched over HTTP.
  server_.Route("/setup.exe", Reply(200, body_));
  const std::string authority = "127.0.0.1:" + std::to_string(server_.Port());
  for (const std::string& url :
       {"FTP://" + authority + "/setup.exe", "ftp://" + authority + "/setup.exe", std::string("file:///etc/setup.exe"),
        std::string("javascript:alert(1)//setup.exe"), std::string("data:text/plain,setup.exe")}) {
    BackgroundDownloader downloader;
    DownloadRequest request = RequestFor("/setup.exe");
    request.url = url;
    LogCapture log;
    downloader.Start(request);
    // The state is checked right after Start with no waiting, so the refusal has to happen within
    // the call itself.
    EXPECT_EQ(downloader.GetState(), DownloadState::Failed) << url;
    EXPECT_EQ(downloader.GetFailure(), DownloadFailure::UnsupportedAddress) << url;
    EXPECT_TRUE(log.Contains("Refusing to download " + url + ": only http and https are fetched")) << log.Text();
  }
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_FALSE(fs::exists(file_));

  // Without a scheme, a URL means http.
  BackgroundDownloader downloader;
  DownloadRequest plain = RequestFor("/setup.exe");
  plain.url = plain.url.substr(plain.url.find("://") + 3);
  EXPECT_EQ(RunToEnd(downloader, plain), DownloadState::Verified) << plain.url;
}

// When the permalink cannot serve the file, the mirrors are tried in order,
// each going on from where the file ends; the digests decide, whoever sent
// the bytes, and the log names who did.
TEST_F(BackgroundDownloaderTest, MirrorsServeWhatThePermalinkCannot) {
  // The lines that name the source of the bytes are notices, so the threshold is set to let them
  // through.
  Testing::ScopedThreshold notices(kCategoryDownload, kLogNotice);
  // Nothing listens on this port, so the permalink fails before any byte arrives and the first
  // mirror starts at 0.
  const std::string down = "http://127.0.0.1:" + std::to_string(Testing::FreePort()) + "/setup.exe";
  TestServer second;
  server_.Route("/refused/setup.exe", Reply(404, "no"));
  second.Route("/setup.exe", Reply(200, body_));

  // Permalink down, the first mirror refuses, the second serves it whole.
  DownloadRequest request = RequestFor("/setup.exe");
  request.url = down;
  request.mirrors = {server_.Url("/refused/setup.exe"), second.Url("/setup.exe")};
  BackgroundDownloader downloader;
  LogCapture log;
  EXPECT_EQ(RunToEnd(downloader, request), DownloadState::Verified) << log.Text();
  EXPECT_EQ(ReadFile(file_), body_);
  EXPECT_TRUE(log.Contains("going on from the mirror " + server_.Url("/refused/setup.exe"))) << log.Text();
  EXPECT_TRUE(log.Contains("| notice | Bytes 0 to 300000 of " + file_ + " came from " + second.Url("/setup.exe")))
      << log.Text();

  // A mirror that cuts: the next one is asked for the rest only.
  fs::remove(file_);
  Reply cut(200, body_);
  cut.cut_after = 120000;
  server_.Route("/cut/setup.exe", cut);
  // The permalink is still down and the request still says offset 0. The range of the second
  // mirror therefore comes from the 120000 bytes that the first one left in the file.
  request.mirrors = {server_.Url("/cut/setup.exe"), second.Url("/setup.exe")};
  LogCapture resumed;
  EXPECT_EQ(RunToEnd(downloader, request), DownloadState::Verified) << resumed.Text();
  EXPECT_EQ(ReadFile(file_), body_);
  EXPECT_EQ(second.Requests().back().headers["Range"], "bytes=120000-");
  EXPECT_TRUE(resumed.Contains("Bytes 0 to 120000 of " + file_ + " came from " + server_.Url("/cut/setup.exe")));
  EXPECT_TRUE(resumed.Contains("Bytes 120000 to 300000 of " + file_ + " came from " + second.Url("/setup.exe")));

  // When every URL fails, the last one's failure is the download's, and the
  // part that came stays for a resume.
  fs::remove(file_);
  // The order matters: the cut comes first and leaves 120000 bytes, then the 404 decides the
  // result. The other way round, the download would end as Interrupted.
  request.mirrors = {server_.Url("/cut/setup.exe"), server_.Url("/refused/setup.exe")};
  EXPECT_EQ(RunToEnd(downloader, request), DownloadState::Failed);
  EXPECT_EQ(downloader.GetFailure(), DownloadFailure::Refused);
  EXPECT_EQ(fs::file_size(file_), 120000u);
}

// A mirror is held to the permalink's rules: http or https only, and https
// when the permalink is.
TEST_F(BackgroundDownloaderTest, AMirrorOfAnotherSchemeIsRefused) {
  server_.Route("/setup.exe", Reply(200, body_));
  const std::string authority = "127.0.0.1:" + std::to_string(server_.Port());
  const struct {
    std::string permalink;
    std::string mirror;
    std::string line;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(Testing::FreePort()) + "/setup.exe", "ftp://" + authority + "/setup.exe",
       ": only http and https are fetched"},
      {"https://127.0.0.1:" + std::to_string(Testing::FreePort()) + "/setup.exe", server_.Url("/setup.exe"),
       ": not https, as "},
  };
  for (const auto& c : cases) {
    DownloadRequest request = RequestFor("/setup.exe");
    request.url = c.permalink;
    request.mirrors = {c.mirror};
    BackgroundDownloader downloader;
    LogCapture log;
    // A refused mirror does not replace the permalink's own result, so the unreachable permalink
    // still decides the state.
    EXPECT_EQ(RunToEnd(downloader, request), DownloadState::Interrupted) << c.mirror;
    EXPECT_TRUE(log.Contains("Refusing the mirror " + c.mirror + c.line)) << log.Text();
  }
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(BackgroundDownloaderTest, DestroyingMidTransferStopsAfterAChunk) {
  server_.Route("/setup.exe", Reply::Trickle(body_, std::chrono::milliseconds(20)));
  {
    BackgroundDownloader downloader;
    downloader.Start(RequestFor("/setup.exe"));
    // Past 0.05 means more than 15000 of the 300000 bytes have come, so the worker is in the
    // middle of the body when the scope ends and the downloader is destroyed without a Stop.
    ASSERT_TRUE(WaitFor([&] { return downloader.GetProgress() > 0.05; }));
  }
  // The whole body takes about 1.5 s to arrive; the worker stopped long before.
  EXPECT_LT(fs::file_size(file_), body_.size() / 2);
}

}  // namespace
}  // namespace Vintrel::Engine
