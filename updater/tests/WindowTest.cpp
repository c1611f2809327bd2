// The real updater binary on the X display, against a real server on
// 127.0.0.1. Screenshots of each phase are kept under the build's
// test-artifacts folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include <boost/filesystem.hpp>
#include <map>
#include <memory>
#include <regex>
#include <thread>

#include "fixtures/UpdaterPictures.h"
#include "fixtures/UpdaterRunFixture.h"
#include "support/WaitFor.h"

namespace Vintrel::Updater {
namespace {

using Engine::Testing::WaitFor;
using Engine::Testing::WriteFile;
using Snapshot::XDisplay;
using namespace Testing;

class UpdaterWindowTest : public UpdaterRunFixture {
 protected:
  std::optional<std::pair<Pixels, Rect>> WaitForInstallFailed(const std::string& name) {
    return WaitForPicture(name, ShowsInstallFailed);
  }
  std::optional<std::pair<Pixels, Rect>> WaitForUpdateFailed(const std::string& name,
                                                             std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
    return WaitForPicture(name, ShowsUpdateFailed, deadline);
  }
  // Waits for a picture of the window that `wanted` accepts; the last one
  // seen is kept as `name` among the test artifacts.
  std::optional<std::pair<Pixels, Rect>> WaitForPicture(const std::string& name,
                                                        const std::function<bool(const Pixels&)>& wanted,
                                                        std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
    return Testing::WaitForPicture(display_, std::string(UPDATER_ARTIFACTS_DIR) + "/" + name, wanted, deadline);
  }

  XDisplay display_;
};

TEST_F(UpdaterWindowTest, DownloadsInstallsSilentlyAndRelaunchesTheProduct) {
  // Slow enough to be seen downloading for a while: 256 KiB in 4 KiB steps.
  Offer(Reply::Trickle(InstallerScript(0) + std::string(256 * 1024, '#') + "\n", std::chrono::milliseconds(100)));
  display_.WatchMappedWindows();
  auto updater = Start({{"UPDATER_LOG_LEVEL", "debug"}});

  // The message and the release above, the bar partly light blue, nothing
  // below it. Once the rate is known, the bar's text spreads over most of
  // its width: the percentage, the size and the time left.
  const auto downloading = WaitForPicture("downloading.png", [](const Pixels& p) {
    const int blue = p.Count(kBar, kLightBlue);
    return blue > 0 && blue < Area(kBar) / 2 && p.CountDark(kDetail) > 30 && TextSpan(p, kBar) > 150;
  });
  ASSERT_TRUE(downloading) << Log();
  const auto shown = display_.MappedTitles();
  EXPECT_NE(std::find(shown.begin(), shown.end(), kTitle), shown.end()) << "the display reports the window it maps";
  const Pixels& picture = downloading->first;
  EXPECT_EQ(picture.Count(kWindow, kLightBlue), picture.Count(kBar, kLightBlue));
  // The text is drawn over the fill; its first columns are all fill.
  const Rect fill_start{kBar.x, kBar.y, 2, kBar.height};
  EXPECT_EQ(picture.Count(fill_start, kLightBlue), Area(fill_start)) << "the fill spans the bar's full height";
  EXPECT_GT(picture.CountDark(kMessage), 50) << "the message text";
  EXPECT_EQ(picture.CountDark(kBelowBar), 0);
  EXPECT_EQ(picture.Count(kBelowBar, kLightGrey), Area(kBelowBar));

  ASSERT_EQ(updater->Wait(std::chrono::seconds(60)), 0) << Log();
  EXPECT_EQ(Runs(), "installer\n") << "installed once";
  EXPECT_EQ(InstallerArguments(), "/VERYSILENT\n");
  EXPECT_EQ(ProductArguments(), Lines({"--opened-by", "with blank", "", "\"quoted\""}));
  EXPECT_FALSE(fs::exists(Folder() / "setup.run"));
  EXPECT_FALSE(fs::exists(Folder() / "setup.run.confirm"));

  // A clean run leaves nothing that looks like a fault, and starts with
  // when, what and from where.
  const std::string log = Log();
  EXPECT_EQ(log.find("| error  |"), std::string::npos) << log;
  EXPECT_EQ(log.find("failed or was cancelled"), std::string::npos) << log;
  EXPECT_NE(log.find("Install of product 'soft/DEMO-1' succeeded"), std::string::npos) << log;
  const std::string version = std::regex_replace(UPDATER_VERSION, std::regex("\\."), "\\.");
  EXPECT_TRUE(
      std::regex_search(log, std::regex("^\\[LOG\\][^\\n]*\\| init +\\| notice \\| Updater " + version +
                                        " started "
                                        "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} [-+][0-9]{4}, product SKU 'DEMO-1', "
                                        "server 'http://127\\.0\\.0\\.1:[0-9]+'\\n")))
      << log;
}

// An installer that reports no progress leaves the bar as the download
// left it: full, not emptied while it runs.
TEST_F(UpdaterWindowTest, TheBarStaysFullWhileAnInstallerWithoutProgressRuns) {
  const std::string started = (home_.Path() / "installing").string();
  const std::string go = (home_.Path() / "go").string();
  ASSERT_EQ(::mkfifo(go.c_str(), 0600), 0);
  // Waits, once started, until the test lets it end.
  Offer(Reply(200, "#!/bin/sh\n: > '" + started + "'\nread line < '" + go + "'\n# " + std::string(64 * 1024, '#') +
                       "\n"));
  auto updater = Start();
  ASSERT_TRUE(WaitFor([&] { return fs::exists(started); })) << Log();
  // The fill reaches the bar's right end; "100%" is written over it.
  const Rect right_end{kBar.x + kBar.width - 2, kBar.y, 2, kBar.height};
  const auto installing = WaitForPicture("installing.png", [&](const Pixels& p) {
    return p.Count(right_end, kLightBlue) == Area(right_end) && p.Count(kBar, kLightBlue) > Area(kBar) * 8 / 10 &&
           p.CountDark(kMessage) > 50;
  });
  EXPECT_TRUE(installing) << Log();
  std::ofstream(go) << "done\n";
  EXPECT_EQ(updater->Wait(std::chrono::seconds(60)), 0) << Log();
  EXPECT_TRUE(ProductRelaunched());
}

// The product that started the updater is still open: the verified
// installer waits, the second line says for what, and the install goes on
// as soon as the product closes.
TEST_F(UpdaterWindowTest, TheInstallWaitsForTheProductToCloseAndSaysSo) {
  Offer(Reply(200, InstallerScript(0)));
  auto product = std::make_unique<ChildProcess>(std::vector<std::string>{"/bin/sleep", "600"}, Environment{},
                                                (home_.Path() / "sleep.out").string());
  const std::string pid = std::to_string(product->Pid());
  wait_options_ = {"--wait-pid", pid};
  auto updater = Start();
  ASSERT_TRUE(WaitFor([&] { return Log().find("Waiting up to 30 s for sleep") != std::string::npos; })) << Log();
  const auto waiting = WaitForPicture("waiting-for-product.png", [&](const Pixels& p) {
    // The second line is the wait's, far wider than the release's name.
    return p.Count(kBar, kLightBlue) > Area(kBar) * 8 / 10 && p.CountDark(kMessage) > 50 &&
           TextSpan(p, kDetail) > 150;
  });
  EXPECT_TRUE(waiting) << Log();
  EXPECT_FALSE(InstallerRan()) << "ran before the product closed";
  product.reset();
  EXPECT_EQ(updater->Wait(std::chrono::seconds(60)), 0) << Log();
  EXPECT_TRUE(InstallerRan());
  EXPECT_NE(Log().find("sleep (process " + pid + ") closed after "), std::string::npos) << Log();
}

TEST_F(UpdaterWindowTest, NothingToDownloadEndsWithExitCode1) {
  server_.Route(std::string("/api/resources/soft/") + kSku + "/linux/latest",
                Reply(200, R"({"resources": [{"product_sku": "OTHER", "product_id": "2"}]})"));
  std::string closed_server;
  {
    TestServer gone;
    closed_server = gone.Url("");
  }
  display_.WatchMappedWindows();
  // Each says what failed: only the server that answered knows no release.
  const std::pair<std::string, std::string> cases[] = {
      {server_.Url(""), "updater: no release of product 'DEMO-1' could be found on the resources server " + server_.Url("")},
      {closed_server, "updater: cannot reach the resources server " + closed_server + ": Connection refused"},
  };
  for (const auto& [server, message] : cases) {
    auto updater = Start(server, {{"UPDATER_LOG_LEVEL", std::nullopt}});
    std::vector<std::string> shown;
    do {
      for (const auto& title : display_.MappedTitles()) shown.push_back(title);
    } while (!updater->Wait(std::chrono::milliseconds(20)));
    for (const auto& title : display_.MappedTitles()) shown.push_back(title);
    EXPECT_EQ(updater->Wait(), 1) << server;
    EXPECT_EQ(shown, std::vector<std::string>{}) << "windows were shown";
    EXPECT_NE(Errors().find(message), std::string::npos) << Errors();
    EXPECT_FALSE(ProductRelaunched());
  }
  // The default-level log says why, for each.
  EXPECT_NE(Log().find("knows no release of soft/DEMO-1"), std::string::npos) << Log();
  EXPECT_NE(Log().find("Could not connect to resources server."), std::string::npos) << Log();
  // Only the description was asked for; nothing was downloaded.
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(server_.Requests()[0].target, std::string("/api/resources/soft/") + kSku + "/linux/latest");
  EXPECT_TRUE(fs::is_empty(Downloads()));
}

// A product at the latest version, or past it, gets nothing: no window, no
// download, and it starts again at once.
TEST_F(UpdaterWindowTest, AProductAtTheLatestReleaseIsRelaunchedWithNothingInstalled) {
  Offer(Reply(200, InstallerScript(0)));
  display_.WatchMappedWindows();
  for (const std::string version : {"2.0", "2.0.0"}) {
    fs::remove(Product() + ".args");
    auto updater = Start(server_.Url(""), {}, kSku, {"--current-version", version});
    EXPECT_EQ(updater->Wait(), 0) << version << "\n" << Log();
    EXPECT_EQ(ProductArguments(), Lines(kProductArguments)) << version;
    EXPECT_NE(Log().find("Product DEMO-1 is up to date: version " + version + " installed, 2.0 released"),
              std::string::npos)
        << Log();
    EXPECT_FALSE(InstallerRan()) << version;
  }
  EXPECT_EQ(display_.MappedTitles(), std::vector<std::string>{}) << "windows were shown";

  // A release older than the product: refused, shown as a failed update.
  fs::remove(Product() + ".args");
  auto older = Start(server_.Url(""), {}, kSku, {"--current-version", "10.0"});
  ASSERT_TRUE(WaitForUpdateFailed("older-release.png")) << Log();
  EXPECT_EQ(older->Wait(), 0) << Log();
  EXPECT_NE(Log().find("Update of DEMO-1 failed: The server offers an older release than the one installed."),
            std::string::npos)
      << Log();
  EXPECT_FALSE(ProductRelaunched());
  EXPECT_FALSE(InstallerRan());
  for (const auto& request : server_.Requests()) EXPECT_NE(request.target, "/files/setup.run") << "downloaded";
  EXPECT_FALSE(fs::exists(Folder() / "setup.run"));

  // An older one is updated as usual.
  fs::remove(Product() + ".args");
  auto updater = Start(server_.Url(""), {}, kSku, {"--current-version", "1.9"});
  EXPECT_EQ(updater->Wait(std::chrono::seconds(60)), 0) << Log();
  EXPECT_EQ(Runs(), "installer\n");
  EXPECT_TRUE(ProductRelaunched());
}

// A run ended halfway (SIGTERM) leaves part of the installer; the next run
// of the same release asks for the rest, and the installer that runs is the
// one published, byte for byte. A changed release starts over.
TEST_F(UpdaterWindowTest, ADownloadEndedHalfwayIsResumedByTheNextRunOfTheSameRelease) {
  // Installers that keep a copy of themselves as they ran.
  const auto installer = [&](char fill) {
    std::string script = InstallerScript(0);
    script.insert(script.find('\n') + 1, "cp \"$0\" \"$0.as-run\"\n");
    return script + "# " + std::string(3 << 20, fill) + "\n";
  };
  const fs::path file = Folder() / "setup.run";
  const auto end_halfway = [&](const std::string& body) {
    Reply slow(200, body);
    slow.write_size = 64 * 1024;
    slow.delay_between = std::chrono::milliseconds(50);
    Offer(slow);
    auto updater = Start();
    // More than the writer's 1 MiB buffer, so that some of it is on disk.
    EXPECT_TRUE(WaitFor([&] { return fs::exists(file) && fs::file_size(file) >= (1u << 20); })) << Log();
    ::kill(updater->Pid(), SIGTERM);
    updater->Wait();
    const auto kept = fs::file_size(file);
    EXPECT_LT(kept, body.size());
    EXPECT_EQ(ReadFile(file.string()), body.substr(0, kept));
    return kept;
  };
  const auto ranges = [&] {
    std::vector<std::string> asked;
    for (const auto& request : server_.Requests()) {
      if (request.target == "/files/setup.run" && request.headers.count("Range") != 0) {
        asked.push_back(request.headers.at("Range"));
      }
    }
    return asked;
  };

  const std::string first = installer('a');
  const auto kept = end_halfway(first);
  Offer(Reply(200, first));
  auto again = Start();
  EXPECT_EQ(again->Wait(std::chrono::seconds(60)), 0) << Log();
  EXPECT_EQ(ranges(), std::vector<std::string>{"bytes=" + std::to_string(kept) + "-"});
  EXPECT_TRUE(ReadFile(file.string() + ".as-run") == first) << "the installer that ran is the one published";
  EXPECT_TRUE(ProductRelaunched());

  // The release changes between the runs: nothing of the old one is kept.
  fs::remove(Product() + ".args");
  fs::remove(file.string() + ".as-run");
  ForgetInstalledVersion();
  end_halfway(first);
  const std::string second = installer('b');
  Offer(Reply(200, second));
  auto changed = Start();
  EXPECT_EQ(changed->Wait(std::chrono::seconds(60)), 0) << Log();
  EXPECT_EQ(ranges().size(), 1u) << "the changed release was asked for with a range";
  EXPECT_TRUE(ReadFile(file.string() + ".as-run") == second);
  EXPECT_TRUE(ProductRelaunched());
}

TEST_F(UpdaterWindowTest, ADownloadThatFailsVerificationShowsWhyThenEnds) {
  Offer(Reply(200, InstallerScript(0)), "something else");
  auto updater = Start({{"UPDATER_LOG_LEVEL", std::nullopt}});
  const auto failed = WaitForUpdateFailed("update-failed.png");
  ASSERT_TRUE(failed) << Log();
  const auto seen = std::chrono::steady_clock::now();
  // Still there four seconds on, for the user to read.
  while (std::chrono::steady_clock::now() - seen < std::chrono::seconds(4)) {
    ASSERT_TRUE(display_.FindWindow(kTitle)) << "closed before it could be read";
    ASSERT_TRUE(updater->Running());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(updater->Wait(), 0) << Log();
  EXPECT_FALSE(InstallerRan());
  EXPECT_FALSE(ProductRelaunched());
  EXPECT_NE(Log().find("Bad checksum for "), std::string::npos) << Log();
  EXPECT_NE(Log().find("failed: The download was damaged."), std::string::npos) << Log();
}

// A busy resources server: the window shows the wait in the bar's place,
// then the update goes on by itself.
TEST_F(UpdaterWindowTest, AWaitForABusyServerIsShownThenTheUpdateGoesOn) {
  Offer(Reply(200, InstallerScript(0)));
  Reply busy(503, "busy");
  busy.headers = {{"Retry-After", "3"}};
  server_.RouteFirst(std::string("/api/resources/soft/") + kSku + "/linux/latest", {busy});
  auto updater = Start();
  ASSERT_TRUE(WaitForPicture("server-busy.png", ShowsUpdateFailed)) << Log();
  EXPECT_EQ(updater->Wait(std::chrono::seconds(60)), 0) << Log();
  EXPECT_EQ(Runs(), "installer\n");
  EXPECT_TRUE(ProductRelaunched());
  EXPECT_NE(Log().find("The server is busy; trying again in "), std::string::npos) << Log();
}

// Hostile servers, each held to its bound by the real program: it ends with
// a clear message and never holds more than 64 MiB.
TEST_F(UpdaterWindowTest, HostileServersAreHeldToTheirBounds) {
  TempDir files;
  const std::string endless = (files.Path() / "endless").string();
  WriteFile(endless, "");
  fs::resize_file(endless, std::uintmax_t{1} << 40);
  Reply announced(200);
  announced.body_file = endless;
  Reply unannounced = announced;
  unannounced.send_length = false;
  std::string tiny = R"({"resources": [0)";
  for (int i = 0; i < 400000; ++i) tiny += ",0";
  tiny += "]}";
  const std::string reply_path = std::string("/api/resources/soft/") + kSku + "/linux/latest";

  const struct {
    const char* name;
    // The reply, when the release is not offered as usual.
    std::optional<Reply> reply;
    std::optional<Reply> installer;
    int exit_code;
    std::string cause;
  } cases[] = {
      {"endless reply, announced", announced, std::nullopt, 1, "Invalid json format Response: larger than"},
      {"endless reply, unannounced", unannounced, std::nullopt, 1, "Invalid json format Response: larger than"},
      {"many tiny values", Reply(200, tiny), std::nullopt, 1, "JSON document holds too many values"},
      {"endless installer, announced", std::nullopt, announced, 0, "The server announces "},
      {"endless installer, unannounced", std::nullopt, unannounced, 0, "bytes expected; it is stopped and removed"},
  };
  for (const auto& c : cases) {
    fs::remove_all(home_.Path() / "state");
    Offer(Reply(200, InstallerScript(0)));
    if (c.reply) server_.Route(reply_path, *c.reply);
    if (c.installer) server_.Route("/files/setup.run", *c.installer);
    auto updater = Start({{"UPDATER_LOG_LEVEL", std::nullopt}});
    EXPECT_EQ(updater->Wait(std::chrono::seconds(60)), c.exit_code) << c.name << "\n" << Log();
    ASSERT_TRUE(updater->PeakResidentKib()) << c.name;
    EXPECT_LT(*updater->PeakResidentKib(), 64 * 1024) << c.name;
    EXPECT_NE(Log().find(c.cause), std::string::npos) << c.name << "\n" << Log();
    EXPECT_FALSE(InstallerRan()) << c.name;
    EXPECT_FALSE(fs::exists(Folder() / "setup.run")) << c.name;
  }
}

// Slow servers through the real program: a trickle moves the bar long before
// a read's worth has arrived, and closing the window ends the process at
// once, trickle or stall, keeping what arrived for the next run to resume.
TEST_F(UpdaterWindowTest, ClosingTheWindowDuringASlowDownloadEndsPromptly) {
  const std::string installer = InstallerScript(0) + std::string(4000, '#') + "\n";
  Reply trickling(200, installer);
  trickling.write_size = 1;
  trickling.delay_between = std::chrono::milliseconds(20);
  Reply stalled(200, installer);
  stalled.write_size = 100;
  stalled.delay_between = std::chrono::minutes(5);
  // The bar shows a fill once 1/280 of the installer, 15 bytes, has arrived.
  const struct {
    const char* name;
    Reply reply;
    std::vector<std::string> options;
  } cases[] = {{"trickling installer", trickling, {}},
               {"stalled installer", stalled, {}},
               {"stalled, relaunched", stalled, {"--relaunch-on-failure"}}};
  for (const auto& [name, reply, options] : cases) {
    fs::remove_all(Downloads());
    fs::create_directories(Downloads());
    fs::remove(Product() + ".args");
    Offer(reply);
    auto updater = Start(server_.Url(""), {}, kSku, options);
    ASSERT_TRUE(WaitForPicture(std::string(name) + ".png", [](const Pixels& p) { return p.Count(kBar, kLightBlue) > 0; }))
        << name << Log();

    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(display_.CloseWindow(kTitle)) << name;
    EXPECT_EQ(updater->Wait(std::chrono::seconds(5)), 0) << name << "\n" << Log();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2)) << name;
    const fs::path file = Folder() / "setup.run";
    ASSERT_TRUE(fs::exists(file)) << name;
    const std::string kept = ReadFile(file.string());
    EXPECT_GE(kept.size(), 15u) << name;
    EXPECT_LT(kept.size(), installer.size()) << name;
    EXPECT_EQ(kept, installer.substr(0, kept.size())) << name;
    EXPECT_FALSE(InstallerRan()) << name;
    // Asked to, the product is given back, told the update was cancelled.
    EXPECT_EQ(ProductRelaunched(), !options.empty()) << name;
    if (!options.empty()) {
      EXPECT_EQ(ProductEnvironment(), "cancelled cancelled\n") << name;
      EXPECT_NE(Log().find("was ended by its user; a part downloaded is kept"), std::string::npos) << Log();
    }
  }
}

// A release with notes shows a "What's new" link under the bar. It opens the
// notes, written to a file of the updater's own, with the desktop's opener
// (here a stand-in xdg-open that notes the one argument it was given).
TEST_F(UpdaterWindowTest, TheReleaseNotesAreOneClickAway) {
  notes_ = "<h1>What is new</h1>";
  Reply stalled(200, InstallerScript(0) + std::string(4000, '#') + "\n");
  stalled.write_size = 100;
  stalled.delay_between = std::chrono::minutes(5);
  Offer(stalled);
  const fs::path opener = home_.Path() / "opener" / "xdg-open";
  const std::string opened = (home_.Path() / "opened").string();
  fs::create_directories(opener.parent_path());
  WriteFile(opener.string(), "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + opened + "'\n");
  fs::permissions(opener, fs::owner_all);
  const char* path = std::getenv("PATH");
  auto updater = Start(server_.Url(""), {{"PATH", opener.parent_path().string() + ":" + (path ? path : "/usr/bin:/bin")}});
  const auto shown = WaitForPicture("release-notes.png", [](const Pixels& p) {
    return p.Count(kBar, kLightBlue) > 0 && TextSpan(p, kNotesLink) > 40;
  });
  ASSERT_TRUE(shown) << Log();
  ASSERT_TRUE(ClickOn(shown->second, kNotesLink));
  ASSERT_TRUE(WaitFor([&] { return fs::exists(opened); })) << Log();
  const fs::path notes = home_.Path() / "state" / "updater" / "notes" / "soft_DEMO-1.html";
  EXPECT_EQ(ReadFile(opened), "file://" + notes.string() + "\n");
  EXPECT_EQ(ReadFile(notes.string()), *notes_);
  EXPECT_EQ(fs::status(notes).permissions() & fs::all_all, fs::owner_read | fs::owner_write);
  ASSERT_TRUE(display_.CloseWindow(kTitle));
  EXPECT_EQ(updater->Wait(), 0) << Log();
}

// Ways the update used to stop half-way for ever: each now reaches a
// failure message, says why in the log, and the process ends.
TEST_F(UpdaterWindowTest, EveryFaultEndsInAFailureMessage) {
  const struct {
    const char* name;
    std::optional<std::string> permalink;
    // Done to the verified installer before the install thread takes it.
    std::function<void(const fs::path&)> meddle;
    bool install_failed;
    std::string cause;
  } cases[] = {
      {"file-system error at install time", std::nullopt,
       [](const fs::path& file) {
         fs::remove(file);
         fs::create_symlink(file, file);
       },
       true, "Failed to run installer: "},
      {"installer gone at install time", std::nullopt, [](const fs::path& file) { fs::remove(file); }, false,
       "setup.run\" does not exist"},
      {"ftp permalink", std::string("ftp://127.0.0.1/setup.run"), nullptr, false,
       "Refusing to download ftp://127.0.0.1/setup.run: only http and https are fetched"},
  };
  for (const auto& c : cases) {
    fs::remove_all(Downloads());
    fs::create_directories(Downloads());
    fs::remove_all(home_.Path() / "state");
    Offer(Reply(200, InstallerScript(0)), std::nullopt, c.permalink);
    auto updater = Start({{"UPDATER_LOG_LEVEL", std::nullopt}});
    if (c.meddle) {
      const fs::path file = Folder() / "setup.run";
      ASSERT_TRUE(WaitFor([&] { return fs::exists(file.string() + ".confirm"); })) << c.name << Log();
      c.meddle(file);
    }
    if (c.install_failed) {
      const auto failed = WaitForInstallFailed("fault-install-failed.png");
      ASSERT_TRUE(failed) << c.name << Log();
      ASSERT_TRUE(ClickOn(failed->second, kQuitButton));
    } else {
      ASSERT_TRUE(WaitForUpdateFailed("fault-update-failed.png")) << c.name << Log();
    }
    EXPECT_EQ(updater->Wait(), 0) << c.name;
    EXPECT_FALSE(InstallerRan()) << c.name;
    EXPECT_FALSE(ProductRelaunched()) << c.name;
    EXPECT_NE(Log().find(c.cause), std::string::npos) << c.name << "\n" << Log();
  }
}

TEST_F(UpdaterWindowTest, ADownloadCutAgainAndAgainStillCompletesWhileItMovesOn) {
  Reply cutting(200, InstallerScript(0) + std::string(1 << 20, '#'));
  cutting.cut_after = 64 * 1024;
  Offer(cutting);
  auto updater = Start();
  EXPECT_EQ(updater->Wait(std::chrono::seconds(60)), 0) << Log();
  int ranged = 0;
  for (const auto& request : server_.Requests()) {
    if (request.target == "/files/setup.run" && request.headers.count("Range") != 0) ++ranged;
  }
  EXPECT_GT(ranged, 5) << "more cuts than the limit on attempts without progress";
  EXPECT_EQ(Runs(), "installer\n");
  EXPECT_TRUE(ProductRelaunched());
}

// Counted from where the run started: a part an earlier run left is no
// progress of this one.
TEST_F(UpdaterWindowTest, FiveAttemptsThatBringNothingEndTheUpdate) {
  const std::string body = InstallerScript(0) + "# " + std::string(64 * 1024, '#') + "\n";
  const fs::path file = Folder() / "setup.run";
  for (const bool earlier_part : {false, true}) {
    SCOPED_TRACE(earlier_part ? "an earlier run's part" : "nothing on disk");
    fs::remove_all(Folder());
    fs::remove(home_.Path() / "state" / "updater" / "updater.log");
    Reply nothing(200, body);
    nothing.cut_after = 0;
    Offer(nothing);
    if (earlier_part) {
      fs::create_directories(Folder());
      WriteFile(file.string(), body.substr(0, 5000));
      WriteFile(file.string() + ".release", "{\"permalink\": \"" + server_.Url("/files/setup.run") + "\", \"size\": \"" +
                                                std::to_string(body.size()) + "\", \"checksum\": \"" + Md5Hex(body) +
                                                "\"}\n");
    }
    const auto before = server_.Requests().size();
    auto updater = Start({{"UPDATER_LOG_LEVEL", std::nullopt}});
    EXPECT_EQ(updater->Wait(), 0) << Log();
    const auto requests = server_.Requests();
    int attempts = 0;
    for (auto request = requests.begin() + before; request != requests.end(); ++request) {
      attempts += request->target == "/files/setup.run";
      if (earlier_part && request->target == "/files/setup.run") {
        EXPECT_EQ(request->headers.count("Range"), 1u) << "the earlier part is gone on from";
      }
    }
    EXPECT_EQ(attempts, 5);
    EXPECT_FALSE(InstallerRan());
    EXPECT_FALSE(ProductRelaunched());
    EXPECT_NE(Log().find("Update of DEMO-1 failed: The update server "), std::string::npos) << Log();
  }
}

TEST_F(UpdaterWindowTest, AMalformedServerIsRefusedClearly) {
  const std::pair<std::string, std::string> cases[] = {
      {"127.0.0.1:notaport", "updater: invalid server address '127.0.0.1:notaport': "},
      {server_.Url("/a%zz"), "updater: invalid server address '" + server_.Url("/a%zz") + "': "},
      {server_.Url("/updates?x=1"), "updater: invalid server address '" + server_.Url("/updates?x=1") +
                                        "': a query or a fragment after the path"},
  };
  for (const auto& [server, message] : cases) {
    auto updater = Start(server, {});
    EXPECT_EQ(updater->Wait(), 1) << server;
    EXPECT_EQ(Errors().rfind(message, 0), 0u) << Errors();
  }
  EXPECT_TRUE(server_.Requests().empty());
}

// A reply slower than a moment has the window show the check, with the
// product's SKU, until the update goes on.
TEST_F(UpdaterWindowTest, ASlowStartIsShownWhileTheServerIsAsked) {
  Offer(Reply(200, InstallerScript(0)));
  Release release = HonestRelease(kSku, server_.Url("/files/setup.run"), InstallerScript(0));
  release.name = "Demo";
  Reply late(200, ReleaseReply(release));
  late.delay_before = std::chrono::seconds(3);
  server_.Route(std::string("/api/resources/soft/") + kSku + "/linux/latest", late);
  const auto start = std::chrono::steady_clock::now();
  auto updater = Start();
  // The message and the SKU on the window's grey, an empty bar.
  const auto checking = WaitForPicture("checking.png", [](const Pixels& p) {
    return p.CountDark(kMessage) > 50 && p.CountDark(kDetail) > 10 && p.Count(kWindow, kLightBlue) == 0 &&
           p.Count(kBelowBar, kLightGrey) == Area(kBelowBar) && p.CountDark(kBar) == 0;
  });
  ASSERT_TRUE(checking) << Log();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << "seen before the reply came";
  EXPECT_EQ(updater->Wait(std::chrono::seconds(60)), 0) << Log();
  EXPECT_EQ(Runs(), "installer\n");
  EXPECT_TRUE(ProductRelaunched());
}

// The window shown for a slow start shows its failure too, then the run
// ends as one that could not start.
TEST_F(UpdaterWindowTest, AReplyThatNeverArrivesEndsAtTheDeadline) {
  Reply late(200, R"({"resources": []})");
  late.delay_before = std::chrono::seconds(40);
  server_.Route(std::string("/api/resources/soft/") + kSku + "/linux/latest", late);
  const auto start = std::chrono::steady_clock::now();
  auto updater = Start({{"UPDATER_LOG_LEVEL", std::nullopt}});
  // At the reply's 30 s deadline.
  ASSERT_TRUE(WaitForUpdateFailed("start-up-failed.png", std::chrono::seconds(45))) << Log();
  EXPECT_EQ(updater->Wait(std::chrono::seconds(60)), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  EXPECT_NE(Errors().find("updater: cannot reach the resources server " + server_.Url("") +
                          ": the deadline for the whole exchange has passed"),
            std::string::npos)
      << Errors();
  EXPECT_NE(Log().find("deadline"), std::string::npos) << Log();
}

TEST_F(UpdaterWindowTest, AFailedSilentInstallOffersTheInstallerAndQuit) {
  // Fails when silent; run by hand it records its run, then waits to be
  // released, as an installer with its own interface would.
  const std::string release = (Downloads() / "release").string();
  const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\necho installer >> '" + (home_.Path() / "runs").string() +
                             "'\n[ \"$1\" = /VERYSILENT ] && exit 1\nwhile [ ! -e '" + release +
                             "' ]; do sleep 0.1; done\nexit 0\n";
  Offer(Reply(200, script));
  auto updater = Start();

  const auto failed = WaitForInstallFailed("install-failed.png");
  ASSERT_TRUE(failed) << Log();
  EXPECT_GT(failed->first.CountDark(kMessage), 50) << "the message text";
  EXPECT_GT(failed->first.CountDark(kDetail), 30) << "the cause under it";
  EXPECT_EQ(InstallerArguments(), "/VERYSILENT\n");
  EXPECT_EQ(Runs(), "installer\n") << "the silent install is not started twice";

  // The installer again, with its own interface this time.
  const Rect& window = failed->second;
  ASSERT_TRUE(ClickOn(window, kLaunchButton));
  // The script notes its run after it has written its arguments.
  ASSERT_TRUE(WaitFor([&] { return Runs() == "installer\ninstaller\n"; })) << Runs() << Log();
  EXPECT_EQ(InstallerArguments(), "\n") << "no arguments at all";
  EXPECT_TRUE(updater->Running());

  // While it runs, both buttons are disabled: the installer is not started
  // a second time.
  const int enabled = failed->first.CountDark(kLaunchButton);
  const auto disabled = WaitForPicture("installer-running.png", [&](const Pixels& p) {
    return p.CountDark(kLaunchButton) < enabled / 2 && p.CountDark(kQuitButton) < enabled / 2;
  });
  EXPECT_TRUE(disabled) << "the buttons still look enabled";
  ASSERT_TRUE(ClickOn(window, kLaunchButton));

  // Closed while that installer runs: the window goes at once, the
  // installer is left to finish, and the updater ends after it.
  ASSERT_TRUE(display_.CloseWindow(kTitle));
  EXPECT_TRUE(WaitFor([&] { return !display_.FindWindow(kTitle); }, std::chrono::seconds(1))) << "still on screen";
  EXPECT_TRUE(updater->Running()) << "the installer it started is still running";
  WriteFile(release, "");
  EXPECT_EQ(updater->Wait(), 0);
  EXPECT_EQ(Runs(), "installer\ninstaller\n") << "started once by hand";
  EXPECT_FALSE(ProductRelaunched());
}

// A silent install that hangs: closing the window takes it off the screen at
// once; the installer is left to finish, and the updater ends after it.
TEST_F(UpdaterWindowTest, ClosingTheWindowDuringAHangingInstallLeavesTheInstallerBe) {
  const std::string release = (Downloads() / "release").string();
  Offer(Reply(200, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\nwhile [ ! -e '" + release +
                       "' ]; do sleep 0.1; done\nexit 0\n"));
  auto updater = Start();
  ASSERT_TRUE(WaitFor([&] { return InstallerRan() && display_.FindWindow(kTitle); })) << Log();

  ASSERT_TRUE(display_.CloseWindow(kTitle));
  EXPECT_TRUE(WaitFor([&] { return !display_.FindWindow(kTitle); }, std::chrono::seconds(1))) << "still on screen";
  EXPECT_TRUE(updater->Running()) << "the installer is still running";
  WriteFile(release, "");
  EXPECT_EQ(updater->Wait(), 0) << Log();
  EXPECT_EQ(InstallerArguments(), "/VERYSILENT\n");
}

}  // namespace
}  // namespace Vintrel::Updater
