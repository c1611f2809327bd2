/*
 * Runs the public update manager against a local HTTP server and a temporary downloads folder,
 * from the check for a release through its download to a run of its installer. The fixture serves
 * two routes, the release description and the installer file, and a test changes either one
 * between calls to bring about a fault or a recovery. A test starts a download or an install,
 * polls until the state it wants or Failed, then reads the product, the files on disk and the
 * requests the server noted. The log test stands apart from the fixture, since it replaces the
 * process's log engine and standard output while it runs.
 */
#include <updatemanager/UpdateManager.h>

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "log/Log.h"
#include "log/LogOutput.h"
#include "support/FreePort.h"
#include "support/ReleaseReply.h"
#include "support/Scripts.h"
#include "support/TempDir.h"
#include "support/TestServer.h"
#include "support/WaitFor.h"

namespace Vintrel::Updates {
namespace {

namespace fs = boost::filesystem;
namespace lib = ::Vintrel::Engine;
using lib::Testing::ReadFile;
using lib::Testing::Reply;
using lib::Testing::TempDir;
using lib::Testing::TestServer;
using lib::Testing::WaitFor;

constexpr char kSku[] = "SKU-1";
// Spells out the value of kSku, as file_ in the fixture does: a new SKU has to be changed in all
// three places, or the server has no route for the check.
constexpr char kLatest[] = "/api/resources/soft/SKU-1/linux/latest";

class PublicApiTest : public testing::Test {
 protected:
  // The reply for kSku offering `body` as its installer, with its real size
  // and digests unless `release` is changed by `edit`.
  void Serve(const std::string& body, const std::function<void(lib::Testing::Release&)>& edit = {}) {
    lib::Testing::Release release = lib::Testing::HonestRelease(kSku, server_.Url("/files/setup.exe"), body);
    // The edit comes before the reply is built, so it can change what is described but not the
    // bytes served. Calling an empty std::function would throw, hence the test for one.
    if (edit) edit(release);
    server_.Route(kLatest, Reply(200, lib::Testing::ReleaseReply(release)));
    server_.Route("/files/setup.exe", Reply(200, body));
  }

  Settings Setup() const {
    Settings settings;
    settings.server = server_.Url("");
    settings.downloads_folder = downloads_;
    return settings;
  }

  // Polls, as a program's timer would, until `sku` is in `wanted` or Failed.
  Product PollUntil(UpdateManager& updates, State wanted) {
    // Failed ends the wait too, so a test that goes wrong stops at once with a failure to print.
    // It also means that a retry has to leave Failed before its first poll, or the old failure
    // would be taken for the new result.
    WaitFor([&] {
      updates.Poll();
      const State state = updates.Find(kSku).state;
      return state == wanted || state == State::Failed;
    });
    // Returned even when the wait ran out, so a caller has to check the state and can't take
    // `wanted` for granted.
    return updates.Find(kSku);
  }

  // Members are initialized in this order: downloads_ is built from dir_, and file_ from
  // downloads_. The folder is also the last to be destroyed, after the server has gone.
  TempDir dir_;
  const std::string downloads_ = dir_ / "Downloads";
  // Where the library is expected to put the installer: the downloads folder, then Updater, the
  // SKU and the last part of the download URL.
  const std::string file_ = downloads_ + "/Updater/SKU-1/setup.exe";
  TestServer server_;
};

TEST_F(PublicApiTest, ACheckTellsWhyItFoundNoRelease) {
  // A port that was just free has no listener, so the connection fails without any reply.
  const std::string unreachable = "127.0.0.1:" + std::to_string(lib::Testing::FreePort());
  const struct {
    const char* name;
    std::string server;
    Reply reply;
    Failure failure;
    const char* text;
  } cases[] = {
      {"dead server", unreachable, Reply(), Failure::Unreachable, "unreachable"},
      {"empty reply", "", Reply(200, R"({"resources": []})"), Failure::NoSuchProduct, "no such product"},
      {"another product", "", Reply(200, R"({"resources": [{"product_sku": "OTHER", "version": "2.0"}]})"),
       Failure::NoSuchProduct, "no such product"},
      {"no such file", "", Reply(404, "Not found"), Failure::NoSuchProduct, "no such product"},
      {"server error", "", Reply(500, "oops"), Failure::ServerRefused, "server refused"},
      {"not json", "", Reply(200, "{not json"), Failure::BadReply, "bad reply"},
      {"no URL", "http://[::1", Reply(), Failure::BadAddress, "bad address"},
  };
  for (const auto& c : cases) {
    server_.Route(kLatest, c.reply);
    Settings settings = Setup();
    // An empty server means the test server. The two cases that name their own address never reach
    // the route set above, so their reply is only a filler.
    if (!c.server.empty()) settings.server = c.server;
    UpdateManager updates(settings);
    const Product product = updates.Check(kSku, "1.0");
    EXPECT_EQ(product.state, State::Failed) << c.name;
    EXPECT_EQ(product.failure, c.failure) << c.name;
    EXPECT_STREQ(FailureText(product.failure), c.text) << c.name;
    EXPECT_EQ(product.latest_version, "") << c.name;
    // A failed check still keeps the installed version it was given; only the latest version stays
    // empty.
    EXPECT_EQ(product.installed_version, "1.0") << c.name;
    // Without a release found there is nothing to fetch, so Download refuses instead of starting
    // and failing later.
    EXPECT_FALSE(updates.Download(kSku)) << c.name;
  }
}

TEST_F(PublicApiTest, ACheckFindsTheLatestReleaseAndWhetherItIsNeeded) {
  Serve(std::string(1000, 'i'), [](lib::Testing::Release& release) {
    release.name = "Bars Product";
    release.site = "https://example.com/bars";
    release.release_notes_html = "<p>new</p>";
  });
  UpdateManager updates(Setup());
  EXPECT_EQ(updates.Find(kSku).state, State::Unknown) << "never checked";
  EXPECT_FALSE(updates.Download(kSku)) << "never checked";

  const Product needed = updates.Check(kSku, "1.0");
  EXPECT_EQ(needed.state, State::UpdateAvailable);
  EXPECT_EQ(needed.failure, Failure::None);
  EXPECT_EQ(needed.latest_version, "2.0");
  EXPECT_EQ(needed.size, 1000);
  EXPECT_EQ(needed.installer_path, file_);
  EXPECT_EQ(needed.name, "Bars Product");
  EXPECT_EQ(needed.site_link, "https://example.com/bars");
  // The notes, written where the library keeps its state.
  ASSERT_EQ(needed.release_notes.rfind("file://", 0), 0u) << needed.release_notes;
  EXPECT_EQ(ReadFile(needed.release_notes.substr(7)), "<p>new</p>");

  const Product current = updates.Check(kSku, "2.0");
  EXPECT_EQ(current.state, State::UpToDate);
  EXPECT_FALSE(updates.Download(kSku));
  // Two checks make two requests. Find and the refused Downloads add none, so a program can call
  // them freely without traffic.
  EXPECT_EQ(server_.Requests().size(), 2u) << "each check asks the server, nothing else does";
}

TEST_F(PublicApiTest, DownloadVerifyAndInstallWithProgressAndOneReportPerChange) {
  TempDir scripts;
  lib::Testing::WriteRecordingScript(scripts / "setup", 0);
  const std::string script = ReadFile(scripts / "setup");
  // The shell takes the run of '#' as a comment, so the script does the same work while the file
  // grows by 300000 bytes, enough for a download with progress to report.
  const std::string installer = script + std::string(300000, '#');
  Serve(installer);
  // Replaces the plain reply that Serve has just set, so it has to come after it. The slow reply
  // keeps the download running during the calls below that expect it to be unfinished.
  server_.Route("/files/setup.exe", Reply::Trickle(installer, std::chrono::milliseconds(1)));
  UpdateManager updates(Setup());
  std::vector<Product> told;
  // Set before the first check, because the sequence compared at the end begins with the
  // UpdateAvailable that this check reports.
  updates.SetListener([&](const Product& product) { told.push_back(product); });

  ASSERT_EQ(updates.Check(kSku, "1.0").state, State::UpdateAvailable);
  ASSERT_TRUE(updates.Download(kSku));
  EXPECT_FALSE(updates.Download(kSku)) << "already downloading";
  // A check that fails meanwhile leaves the download to end as it ends.
  server_.Route(kLatest, Reply(500, "down for a moment"));
  EXPECT_EQ(updates.Check(kSku, "1.0").state, State::Downloading);
  Serve(installer);
  const Product downloaded = PollUntil(updates, State::ReadyToInstall);
  ASSERT_EQ(downloaded.state, State::ReadyToInstall) << FailureText(downloaded.failure);
  EXPECT_EQ(downloaded.progress, 1);
  EXPECT_EQ(ReadFile(file_).size(), 300000 + script.size());

  ASSERT_TRUE(updates.Install(kSku, InstallOptions{true, "/NORESTART", ""}));
  EXPECT_FALSE(updates.Cancel(kSku)) << "a running installer keeps its file";
  const Product installed = PollUntil(updates, State::Installed);
  ASSERT_EQ(installed.state, State::Installed) << FailureText(installed.failure);
  EXPECT_EQ(installed.installed_version, "2.0");
  // The silent option becomes /VERYSILENT and comes before the caller's own arguments, one
  // argument to a line.
  EXPECT_EQ(ReadFile(file_ + ".args"), "/VERYSILENT\n/NORESTART\n");
  EXPECT_FALSE(fs::exists(file_)) << "the installer goes once it succeeded";

  // What the listener was told: the states in order, each report different
  // from the one before, the download's progress never going back.
  std::vector<State> states;
  double progress = 0;
  for (std::size_t i = 0; i < told.size(); ++i) {
    // Folds neighbouring reports of one state into one entry: Downloading at 0.2, 0.5 and 0.9
    // gives a single Downloading.
    if (states.empty() || states.back() != told[i].state) states.push_back(told[i].state);
    if (told[i].state == State::Downloading) {
      EXPECT_GE(told[i].progress, progress);
      progress = told[i].progress;
    }
    if (i > 0) {
      // Two neighbours may share a state if the progress or the installed version differs; a
      // report equal in all three told the listener nothing new.
      EXPECT_FALSE(told[i].state == told[i - 1].state && told[i].progress == told[i - 1].progress &&
                   told[i].installed_version == told[i - 1].installed_version)
          << "told twice: " << StateText(told[i].state);
    }
  }
  // The whole sequence is compared, so the check that failed during the download must not have
  // shown up as a Failed or a second UpdateAvailable.
  EXPECT_EQ(states, (std::vector<State>{State::UpdateAvailable, State::Downloading, State::ReadyToInstall,
                                        State::Installing, State::Installed}));
  EXPECT_EQ(updates.Check(kSku, "2.0").state, State::UpToDate);
}

TEST_F(PublicApiTest, AFileThatFailsItsChecksNeverRunsAndTheNextDownloadStartsOver) {
  const std::string body(5000, 'b');
  Serve(body);
  // The same 5000 bytes in length as described, so the size agrees and only the digests can tell
  // the files apart.
  server_.Route("/files/setup.exe", Reply(200, std::string(5000, 'x')));
  UpdateManager updates(Setup());
  updates.Check(kSku, "1.0");
  ASSERT_TRUE(updates.Download(kSku));
  const Product refused = PollUntil(updates, State::ReadyToInstall);
  EXPECT_EQ(refused.state, State::Failed);
  EXPECT_EQ(refused.failure, Failure::Unverified);
  EXPECT_FALSE(updates.Install(kSku));

  server_.Route("/files/setup.exe", Reply(200, body));
  // Download has to take the product out of Failed at once, since PollUntil would otherwise return
  // the earlier failure.
  ASSERT_TRUE(updates.Download(kSku));
  EXPECT_EQ(PollUntil(updates, State::ReadyToInstall).state, State::ReadyToInstall);
  EXPECT_EQ(ReadFile(file_), body);

  // Cancelling a finished download deletes the verified file and offers the update again, whereas
  // a running installer refuses Cancel.
  EXPECT_TRUE(updates.Cancel(kSku));
  EXPECT_EQ(updates.Find(kSku).state, State::UpdateAvailable);
  EXPECT_FALSE(fs::exists(file_));
}

// A part that no download of this release left (another product version's,
// or a file of the user's) is paused work only in name: the download starts
// over instead of going on from it into a checksum failure.
TEST_F(PublicApiTest, APartOfAnotherReleaseIsNotGoneOnFrom) {
  const std::string body(5000, 'b');
  Serve(body);
  fs::create_directories(fs::path(file_).parent_path());
  lib::Testing::WriteFile(file_, std::string(2000, 'o'));
  UpdateManager updates(Setup());
  // The 2000 bytes are fewer than the release's 5000, so the check takes them for a paused
  // download by their place and size.
  EXPECT_EQ(updates.Check(kSku, "1.0").state, State::Paused);
  ASSERT_TRUE(updates.Download(kSku));
  EXPECT_EQ(PollUntil(updates, State::ReadyToInstall).state, State::ReadyToInstall);
  EXPECT_EQ(ReadFile(file_), body);
  // No Range header means the file was asked for from its first byte. Going on at 2000 would have
  // joined 2000 'o' to 3000 'b' and failed the digests.
  EXPECT_EQ(server_.Requests().back().headers.count("Range"), 0u);
}

TEST_F(PublicApiTest, WithPublisherKeysAnUnsignedReleaseIsNeverReady) {
  Serve(std::string(100, 'u'));
  UpdateManager updates(Setup());
  std::string problem;
  EXPECT_FALSE(updates.TrustPublisherKeys({"not a key"}, &problem));
  EXPECT_NE(problem.find("line 1"), std::string::npos) << problem;
  // 43 base64 characters and one '=' stand for 32 bytes, a form the key reader accepts. No release
  // here is signed with it; it only has to be trusted so that a signature is demanded.
  ASSERT_TRUE(updates.TrustPublisherKeys({std::string(43, 'A') + "="}, &problem)) << problem;
  updates.Check(kSku, "1.0");
  // The missing signature does not stop the download from starting; the refusal shows in the state
  // it ends in.
  ASSERT_TRUE(updates.Download(kSku));
  const Product product = PollUntil(updates, State::ReadyToInstall);
  EXPECT_EQ(product.state, State::Failed);
  EXPECT_EQ(product.failure, Failure::Unverified);
}

TEST_F(PublicApiTest, AFailedInstallerIsReportedAndCanBeRunAgain) {
  TempDir scripts;
  lib::Testing::WriteRecordingScript(scripts / "setup", 3);
  Serve(ReadFile(scripts / "setup"));
  UpdateManager updates(Setup());
  updates.Check(kSku, "1.0");
  ASSERT_TRUE(updates.Download(kSku));
  ASSERT_EQ(PollUntil(updates, State::ReadyToInstall).state, State::ReadyToInstall);
  ASSERT_TRUE(updates.Install(kSku));
  // The script exits with 3, so this wait ends at Failed. The verified file stays, which lets
  // Install run again below without another download.
  const Product failed = PollUntil(updates, State::Installed);
  EXPECT_EQ(failed.state, State::Failed);
  EXPECT_EQ(failed.failure, Failure::InstallFailed);
  EXPECT_EQ(failed.installed_version, "1.0");
  EXPECT_TRUE(fs::exists(file_)) << "kept for another try";
  EXPECT_TRUE(updates.Install(kSku));
  EXPECT_EQ(updates.Find(kSku).state, State::Installing);
}

// A check while the installer runs, and a second Install, leave the running
// install alone: it is neither reopened nor started twice.
TEST_F(PublicApiTest, ARunningInstallIsNeitherReopenedNorStartedTwice) {
  // Notes each run's arguments, then waits until the test lets it end.
  Serve("#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$0.args\"\n: > \"$0.started\"\n"
        "while [ ! -e \"$0.go\" ]; do sleep 0.01; done\n");
  UpdateManager updates(Setup());
  updates.Check(kSku, "1.0");
  ASSERT_TRUE(updates.Download(kSku));
  ASSERT_EQ(PollUntil(updates, State::ReadyToInstall).state, State::ReadyToInstall);
  ASSERT_TRUE(updates.Install(kSku, InstallOptions{true, "/FIRST", ""}));
  // Waits for the script's own mark, so that the second calls below meet an installer that is
  // really running and not one about to start.
  ASSERT_TRUE(WaitFor([&] {
    updates.Poll();
    return fs::exists(file_ + ".started");
  }));

  EXPECT_EQ(updates.Check(kSku, "1.0").state, State::Installing);
  EXPECT_FALSE(updates.Install(kSku, InstallOptions{true, "/SECOND", ""})) << "its installer runs";
  EXPECT_FALSE(updates.Download(kSku));
  EXPECT_EQ(updates.Find(kSku).state, State::Installing);

  // The script loops until this file exists, so the install can't end before the checks above are
  // done.
  lib::Testing::WriteFile(file_ + ".go", "");
  const Product installed = PollUntil(updates, State::Installed);
  EXPECT_EQ(installed.state, State::Installed) << FailureText(installed.failure);
  // The script appends its arguments, so a second run would leave further lines here instead of
  // overwriting the first ones.
  EXPECT_EQ(ReadFile(file_ + ".args"), "/VERYSILENT\n/FIRST\n") << "run once";
}

// A download that a server refused half-way (a passing 500) keeps its part:
// the next Download goes on from it.
TEST_F(PublicApiTest, AFailedDownloadGoesOnFromItsPart) {
  const std::string body = std::string(200000, 'p');
  Serve(body);
  Reply cut(200, body);
  cut.cut_after = 50000;
  // These two replies are used up first, one to a request, and then the full reply from Serve
  // answers: the first download is cut, the second gets the 500, the third can finish.
  server_.RouteFirst("/files/setup.exe", {cut, Reply(500, "a passing fault")});
  UpdateManager updates(Setup());
  updates.Check(kSku, "1.0");
  ASSERT_TRUE(updates.Download(kSku));
  ASSERT_EQ(PollUntil(updates, State::Paused).state, State::Paused);
  // Measured instead of assumed to be 50000, as the number of bytes that reach the disk before the
  // cut may differ.
  const auto part = fs::file_size(file_);
  ASSERT_GT(part, 0u);
  ASSERT_TRUE(updates.Download(kSku));
  const Product failed = PollUntil(updates, State::ReadyToInstall);
  ASSERT_EQ(failed.state, State::Failed);
  EXPECT_EQ(failed.failure, Failure::ServerRefused);
  EXPECT_EQ(fs::file_size(file_), part) << "the part stays";

  ASSERT_TRUE(updates.Download(kSku));
  EXPECT_EQ(PollUntil(updates, State::ReadyToInstall).state, State::ReadyToInstall);
  EXPECT_EQ(ReadFile(file_), body);
  const auto last = server_.Requests().back();
  ASSERT_EQ(last.headers.count("Range"), 1u) << "started over";
  // Asks from the first byte not yet held: a part of 50000 bytes gives "bytes=50000-".
  EXPECT_EQ(last.headers.at("Range"), "bytes=" + std::to_string(part) + "-");
}

// The log engine is the process's: this test starts its own and ends it,
// and puts the process's choices back.
TEST(PublicApiLog, TheLogFileItsThresholdAndTheBannersAreSettings) {
  TempDir dir;
  // Ends any log engine that earlier tests left, so the settings below decide the file and
  // threshold of a new one.
  lib::CLog::Kill();
  std::ostringstream output;
  // Standard output goes to a string for the test. The old buffer has to be put back before
  // `output` is destroyed, or std::cout would be left with a dangling pointer.
  std::streambuf* const kept = std::cout.rdbuf(output.rdbuf());
  {
    Settings settings;
    settings.server = "127.0.0.1:" + std::to_string(lib::Testing::FreePort());
    settings.log_file = dir / "own.log";
    settings.log_threshold = LogLevel::Info;
    settings.banners = Banners::None;
    UpdateManager updates(settings);
    updates.Check(kSku, "1.0");
  }
  // The manager is gone by now, so nothing more is logged by it; the log thread is stopped and the
  // engine ended before the file is read.
  lib::CLog::GetInstance()->Buffers().StopThread();
  lib::CLog::Kill();
  std::cout.rdbuf(kept);
  lib::SetLogBanners(lib::LogBanners::StandardOutput);
  lib::SetLogFilePath(std::nullopt);

  const std::string log = ReadFile(dir / "own.log");
  EXPECT_NE(log.find("| update_manager  | info   |  Initialize UpdateManager\n"), std::string::npos) << log;
  EXPECT_NE(log.find("| update_manager  | error  |  Could not connect to resources server.\n"), std::string::npos)
      << log;
  EXPECT_EQ(output.str(), "") << "no banner";
}

}  // namespace
}  // namespace Vintrel::Updates
