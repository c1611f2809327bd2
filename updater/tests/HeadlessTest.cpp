// The real updater binary without a window: DISPLAY unset, progress and
// messages on standard error, exit codes a script can test.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <regex>
#include <sstream>

#include "description/Rollout.h"
#include "foundation/JsonDocument.h"
#include "support/RawServer.h"
#include "support/ResourcesServerProcess.h"
#include "support/TlsMaterial.h"
#include "fixtures/UpdaterRunFixture.h"
#include "support/WaitFor.h"

namespace Vintrel::Updater {
namespace {

using namespace Testing;

class HeadlessTest : public UpdaterRunFixture {
 protected:
  // The updater with --headless and `options`, with no display to open.
  // The updater with --headless on a pseudo-terminal made by script(1); what
  // the terminal showed.
  std::string RunOnTerminal() {
    std::string command = "exec";
    for (const std::string& argument : {std::string(UPDATER_BINARY), std::string("--headless"),
                                        std::string("--product-sku"), std::string(kSku), std::string("--server"),
                                        server_.Url(""), std::string("--wait-pid"), std::string("0")}) {
      command += " '" + argument + "'";
    }
    const std::string home = home_.Path().string();
    ChildProcess script({"/usr/bin/script", "--quiet", "--return", "--command", command, "/dev/null"},
                        {{"HOME", home}, {"XDG_STATE_HOME", home + "/state"}, {"DISPLAY", std::nullopt}},
                        home + "/stdout", home + "/stderr");
    EXPECT_EQ(script.Wait(std::chrono::seconds(60)), 0) << Output() << Errors();
    return Output();
  }
  bool Downloaded() const {
    for (const auto& request : server_.Requests()) {
      if (request.target == "/files/setup.run") return true;
    }
    return false;
  }
};

// Each tenth once, in order, from the first to the last.
TEST_F(HeadlessTest, UpdatesWithPlainProgressLinesAndRelaunchesTheProduct) {
  Offer(Reply::Trickle(InstallerScript(0) + std::string(64 * 1024, '#') + "\n", std::chrono::milliseconds(20)));
  // Asked for, and found necessary: no display at all, or one that cannot
  // be opened, where the window would have failed.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "updater: cannot open display: DISPLAY is not set; running headless\n"},
      {{"--headless"}, ""},
  };
  for (const auto& [options, first_line] : cases) {
    fs::remove(Product() + ".args");
    fs::remove(home_.Path() / "runs");
    ForgetInstalledVersion();
    const std::size_t asked_before = server_.Requests().size();
    auto updater = Start(server_.Url(""), {{"DISPLAY", std::nullopt}}, kSku, options);
    ASSERT_EQ(updater->Wait(std::chrono::seconds(60)), 0) << Errors() << Log();
    // From the tenth reached when the run first looks (0%, or 10% on a
    // slow start) up to 100%, each once.
    const std::string errors = Errors();
    ASSERT_EQ(errors.rfind(first_line, 0), 0u) << errors;
    std::string expected;
    for (int percent = errors.find("... 0%\n") != std::string::npos ? 0 : 10; percent <= 100; percent += 10) {
      expected += "Downloading latest version... " + std::to_string(percent) + "%\n";
    }
    // The last line names what was installed.
    EXPECT_EQ(errors.substr(first_line.size()), expected + "Install in progress...\nInstalled Demo 2.0.\n");
    EXPECT_EQ(Runs(), "installer\n");
    EXPECT_EQ(InstallerArguments(), "/VERYSILENT\n");
    EXPECT_EQ(ProductArguments(), Lines(kProductArguments));
    EXPECT_FALSE(fs::exists(Folder() / "setup.run"));
    // One reply per update: the rescan after the install keeps the release
    // the run already holds.
    const auto requests = server_.Requests();
    const auto replies = std::count_if(requests.begin() + static_cast<std::ptrdiff_t>(asked_before), requests.end(),
                                       [](const auto& request) { return request.target.rfind("/api/", 0) == 0; });
    EXPECT_EQ(replies, 1);
    // In a run without a window, standard output stays the caller's.
    EXPECT_EQ(Output(), "");
  }
}

TEST_F(HeadlessTest, TheExitCodeSaysWhatFailed) {
  struct Case {
    std::string name;
    std::function<void()> offer;
    int exit_code;
    std::string last_line;
  };
  const std::string installer = (Folder() / "setup.run").string();
  const Case cases[] = {
      {"no release", [&] { server_.Route(std::string("/api/resources/soft/") + kSku + "/linux/latest",
                                         Reply(200, R"({"resources": []})")); },
       1, "Update failed: The server does not have the update. Try again later.\n"},
      {"wrong checksum", [&] { Offer(Reply(200, InstallerScript(0)), "something else"); }, 2,
       "Update failed: The download was damaged. The next update fetches it again.\n"},
      {"download refused", [&] { Offer(Reply(500, "broken")); }, 2,
       "Update failed: The server refused the download. Try again later. (HTTP 500"},
      {"download not there", [&] { Offer(Reply(404, "gone")); }, 2,
       "Update failed: The server does not have the update. Try again later. (HTTP 404"},
      {"failing installer", [&] { Offer(Reply(200, InstallerScript(4))); }, 3,
       "Install failed: The installer reported an error. (exit code 4) The installer is kept for a manual "
       "install: " +
           installer + "\n"},
  };
  for (const auto& c : cases) {
    c.offer();
    auto updater = StartHeadless();
    EXPECT_EQ(updater->Wait(std::chrono::seconds(60)), c.exit_code) << c.name << "\n" << Errors() << Log();
    // The sentence, then what the component that saw it said.
    EXPECT_EQ(LastErrorLine().rfind(c.last_line, 0), 0u) << c.name << "\n" << Errors();
    EXPECT_FALSE(ProductRelaunched()) << c.name;
  }
  // A run that could not start says why on the line before.
  fs::remove(home_.Path() / "stderr");
  server_.Route(std::string("/api/resources/soft/") + kSku + "/linux/latest", Reply(200, R"({"resources": []})"));
  EXPECT_EQ(StartHeadless()->Wait(), 1);
  EXPECT_EQ(Errors().rfind("updater: no release of product 'DEMO-1' could be found on the resources server " +
                               server_.Url(""),
                           0),
            0u)
      << Errors();
  // Kept, whole, for the manual install.
  EXPECT_TRUE(fs::exists(installer));
  EXPECT_EQ(ReadFile(installer), InstallerScript(4));
}

// An older release is refused instead (see the release trust tests).
TEST_F(HeadlessTest, TheCurrentVersionReleasedInstallsNothing) {
  Offer(Reply(200, InstallerScript(0)));
  auto updater = StartHeadless({"--current-version", "2.0"});
  EXPECT_EQ(updater->Wait(), 0) << Errors();
  EXPECT_EQ(Errors(), "Demo 2.0 is up to date.\n");
  EXPECT_NE(Log().find("Product DEMO-1 is up to date: version 2.0 installed, 2.0 released"), std::string::npos)
      << Log();
  EXPECT_EQ(ProductArguments(), Lines(kProductArguments));
  EXPECT_FALSE(Downloaded());
  EXPECT_FALSE(InstallerRan());

  // The notice is logged as any notice is: not at the default threshold.
  fs::remove(home_.Path() / "state" / "updater" / "updater.log");
  auto quiet = Start(server_.Url(""), {{"DISPLAY", std::nullopt}, {"UPDATER_LOG_LEVEL", std::nullopt}}, kSku,
                     {"--headless", "--current-version", "2.0"});
  EXPECT_EQ(quiet->Wait(), 0) << Errors();
  EXPECT_EQ(Errors(), "Demo 2.0 is up to date.\n");
  EXPECT_EQ(Log().find("is up to date"), std::string::npos) << Log();
}

// A beta channel beside the stable one: --channel asks its reply, the
// default stays on stable, and the version installed from beta is not
// taken back by stable's older release.
TEST_F(HeadlessTest, AChannelIsFollowedAndLeavingItNeverDowngrades) {
  const std::string body = InstallerScript(0);
  const auto serve = [&](const std::string& channel, const std::string& version) {
    Release release = HonestRelease(kSku, server_.Url("/files/setup.run"), body);
    release.name = "Demo";
    release.version = version;
    server_.Route(std::string("/api/resources/soft/") + kSku + "/linux/" + channel, Reply(200, ReleaseReply(release)));
  };
  server_.Route("/files/setup.run", Reply(200, body));
  serve("latest", "2.0");
  serve("beta", "2.1");

  auto checked = StartHeadless({"--check", "--channel", "beta", "--current-version", "2.0"});
  EXPECT_EQ(checked->Wait(), 0) << Errors();
  EXPECT_EQ(Output(), "Latest version of DEMO-1 (beta): 2.1, newer than 2.0\n");

  auto beta = StartHeadless({"--channel", "beta", "--current-version", "2.0"});
  EXPECT_EQ(beta->Wait(), 0) << Errors();
  EXPECT_EQ(LastErrorLine(), "Installed Demo 2.1 (beta).\n");
  EXPECT_EQ(Runs(), "installer\n");

  // Back on the default channel: stable's 2.0 is older than the 2.1
  // installed, and refused.
  auto stable = StartHeadless({"--current-version", "2.0"});
  EXPECT_EQ(stable->Wait(), 2) << Errors();
  EXPECT_EQ(LastErrorLine(), "Update failed: The server offers an older release than the one installed.\n");
  EXPECT_EQ(Runs(), "installer\n") << "nothing installed from stable";
  EXPECT_EQ(server_.Requests().back().target, std::string("/api/resources/soft/") + kSku + "/linux/latest");

  for (const std::string& bad : std::vector<std::string>{"../x", std::string(33, 'b'), "be ta"}) {
    auto refused = StartHeadless({"--channel", bad});
    EXPECT_EQ(refused->Wait(), 1) << bad;
    EXPECT_NE(Errors().find("updater: invalid channel '" + bad + "'"), std::string::npos) << bad << Errors();
  }
}

// A background fetch leaves the verified release for the next run, which
// checks it again and installs it without fetching it; a file changed in
// between is fetched again.
TEST_F(HeadlessTest, ADownloadOnlyRunLeavesTheReleaseForTheNextRunToInstall) {
  Offer(Reply(200, InstallerScript(0)));
  const auto installer_requests = [&] {
    const auto requests = server_.Requests();
    return std::count_if(requests.begin(), requests.end(),
                         [](const auto& request) { return request.target == "/files/setup.run"; });
  };
  auto fetch = Start(server_.Url(""), {{"DISPLAY", std::nullopt}}, kSku, {"--download-only"});
  ASSERT_EQ(fetch->Wait(std::chrono::seconds(60)), 0) << Errors() << Log();
  EXPECT_NE(Errors().find("Downloaded Demo 2.0; it is installed at the next start.\n"), std::string::npos) << Errors();
  EXPECT_FALSE(InstallerRan());
  EXPECT_FALSE(ProductRelaunched());
  EXPECT_TRUE(fs::exists(Folder() / "setup.run.confirm"));
  EXPECT_EQ(installer_requests(), 1);
  // Again: the release waits already, verified again, nothing fetched.
  auto again = Start(server_.Url(""), {{"DISPLAY", std::nullopt}}, kSku, {"--download-only"});
  ASSERT_EQ(again->Wait(std::chrono::seconds(60)), 0) << Errors() << Log();
  EXPECT_EQ(installer_requests(), 1) << Log();

  auto install = StartHeadless();
  ASSERT_EQ(install->Wait(std::chrono::seconds(60)), 0) << Errors() << Log();
  EXPECT_EQ(installer_requests(), 1) << "fetched again";
  EXPECT_EQ(Errors(), "Install in progress...\nInstalled Demo 2.0.\n") << "no download shown";
  EXPECT_EQ(Runs(), "installer\n");
  EXPECT_TRUE(ProductRelaunched());
  EXPECT_NE(Log().find("was fetched by an earlier run: checked again, 0 bytes moved"), std::string::npos) << Log();

  // Up to date now: nothing to fetch, exit code 10.
  auto up_to_date = Start(server_.Url(""), {{"DISPLAY", std::nullopt}}, kSku, {"--download-only"});
  EXPECT_EQ(up_to_date->Wait(std::chrono::seconds(60)), 10) << Errors() << Log();

  // Fetched, then changed on disk (same size): the next run fetches it again
  // and installs what the server has.
  ForgetInstalledVersion();
  fs::remove(home_.Path() / "runs");
  ASSERT_EQ(Start(server_.Url(""), {{"DISPLAY", std::nullopt}}, kSku, {"--download-only"})->Wait(), 0) << Log();
  std::string changed = ReadFile((Folder() / "setup.run").string());
  changed[changed.size() - 2] ^= 1;
  Engine::Testing::WriteFile((Folder() / "setup.run").string(), changed);
  const auto before = installer_requests();
  ASSERT_EQ(StartHeadless()->Wait(std::chrono::seconds(60)), 0) << Errors() << Log();
  EXPECT_EQ(installer_requests(), before + 1);
  EXPECT_EQ(Runs(), "installer\n");
  EXPECT_NE(Log().find("The installer an earlier run fetched fails its checks now; it is fetched again"),
            std::string::npos)
      << Log();
}

// A mistyped option is still ignored, as the product may pass one a later
// updater knows, but it is named on standard error and in the log.
TEST_F(HeadlessTest, AnUnknownOptionIsNamed) {
  Offer(Reply(200, InstallerScript(0)));
  auto updater = StartHeadless({"--curent-version", "2.0", "--curent-version", "2.0"});
  EXPECT_EQ(updater->Wait(), 0) << Errors();
  EXPECT_EQ(Errors().rfind("updater: ignoring unknown option --curent-version\nDownloading", 0), 0u) << Errors();
  EXPECT_NE(Log().find("| warning | Ignoring unknown option --curent-version\n"), std::string::npos) << Log();
  EXPECT_EQ(Runs(), "installer\n") << "the version it meant was not given";
}

// Only the server is asked: one line on standard output, and an exit code
// for each answer.
TEST_F(HeadlessTest, CheckSaysWhetherANewerReleaseExists) {
  Offer(Reply(200, InstallerScript(0)));
  std::string closed_server;
  {
    TestServer gone;
    closed_server = gone.Url("");
  }
  const std::tuple<std::string, std::vector<std::string>, int, std::string> cases[] = {
      {server_.Url(""), {"--current-version", "1.9"}, 0, "Latest version of DEMO-1: 2.0, newer than 1.9\n"},
      {server_.Url(""), {}, 0, "Latest version of DEMO-1: 2.0, newer than 0.0\n"},
      {server_.Url(""), {"--current-version", "2.0"}, 10, "Latest version of DEMO-1: 2.0, not newer than 2.0\n"},
      {closed_server, {"--current-version", "1.9"}, 1, ""},
  };
  for (const auto& [server, options, exit_code, output] : cases) {
    std::vector<std::string> all = {"--check"};
    all.insert(all.end(), options.begin(), options.end());
    auto updater = Start(server, {{"DISPLAY", std::nullopt}}, kSku, all);
    EXPECT_EQ(updater->Wait(), exit_code) << server << " " << Errors();
    // Exactly the one line: the log engine's banners go nowhere.
    EXPECT_EQ(Output(), output) << server;
  }
  EXPECT_NE(Errors().find("updater: cannot reach the resources server " + closed_server + ": Connection refused"),
            std::string::npos)
      << Errors();

  // A newer release's notes: where they are, on a second line.
  notes_ = "<p>new</p>";
  Offer(Reply(200, InstallerScript(0)));
  auto with_notes = StartHeadless({"--check", "--current-version", "1.9"});
  EXPECT_EQ(with_notes->Wait(), 0) << Errors();
  EXPECT_EQ(Output(), "Latest version of DEMO-1: 2.0, newer than 1.9\nRelease notes: file://" +
                          (home_.Path() / "state" / "updater" / "notes" / "soft_DEMO-1.html").string() + "\n");
  EXPECT_FALSE(Downloaded());
  EXPECT_FALSE(ProductRelaunched());
}

// A release still rolling out to other installations is none for this one:
// --check says so, and a run relaunches the product at once, fetching nothing.
TEST_F(HeadlessTest, AReleaseNotYetRolledOutHereCountsAsUpToDate) {
  const fs::path id_file = home_.Path() / "state" / "updater" / "install-id";
  fs::create_directories(id_file.parent_path());
  // An id whose bucket for this release is, or is not, below 12.5%.
  const auto id_where = [](bool below) {
    for (int i = 0;; ++i) {
      char id[33];
      std::snprintf(id, sizeof id, "%032x", i);
      if (Engine::RolloutOffers(1250, Engine::RolloutBucket(id, kSku, "2.0")) == below)
        return std::string(id);
    }
  };
  const std::string product_result = Product() + ".result";
  Engine::Testing::WriteFile(Product(),
                                    "#!/bin/sh\nprintf '%s\\n' \"$UPDATER_RESULT\" > '" + product_result + "'\n");
  fs::permissions(Product(), fs::owner_all);
  const std::string waiting =
      "Latest version of DEMO-1: 2.0 is rolling out to 12.5% of installations; not yet to this one\n";
  for (const bool below : {false, true}) {
    Engine::Testing::WriteFile(id_file.string(), id_where(below) + "\n");
    Release release = HonestRelease(kSku, server_.Url("/files/setup.run"), InstallerScript(0));
    release.rollout = "12.5";
    server_.Route(std::string("/api/resources/soft/") + kSku + "/linux/latest", Reply(200, ReleaseReply(release)));
    server_.Route("/files/setup.run", Reply(200, InstallerScript(0)));

    auto check = Start(server_.Url(""), {{"DISPLAY", std::nullopt}}, kSku, {"--check", "--current-version", "1.0"});
    EXPECT_EQ(check->Wait(), below ? 0 : 10) << Errors();
    EXPECT_EQ(Output(), below ? "Latest version of DEMO-1: 2.0, newer than 1.0\n" : waiting);

    auto run = StartHeadless({"--current-version", "1.0"});
    EXPECT_EQ(run->Wait(), 0) << Errors();
    EXPECT_EQ(ReadFile(product_result), below ? "updated\n" : "up-to-date\n");
    EXPECT_EQ(Downloaded(), below);
    if (!below) {
      EXPECT_EQ(Errors(), waiting);
      EXPECT_NE(Log().find("| notice | " + waiting), std::string::npos) << Log();
    }
  }
}

// A release the server halted is offered to nobody, whatever its rollout;
// a flag that does not plainly say true halts nothing. The flag is no part
// of the signed claim: it can only withhold.
TEST_F(HeadlessTest, AHaltedReleaseIsNotOffered) {
  const std::string halted = "Latest version of DEMO-1: 2.0 is halted; not offered\n";
  const struct {
    std::string flag;
    std::optional<std::string> rollout;
    bool offered;
  } cases[] = {{"true", "10", false}, {"true", std::nullopt, false}, {"false", "100", true}, {"\"yes\"", "100", true}};
  for (const auto& c : cases) {
    Release release = HonestRelease(kSku, server_.Url("/files/setup.run"), InstallerScript(0));
    release.rollout = c.rollout;
    release.rollout_halted = c.flag;
    server_.Route(std::string("/api/resources/soft/") + kSku + "/linux/latest", Reply(200, ReleaseReply(release)));
    server_.Route("/files/setup.run", Reply(200, InstallerScript(0)));
    fs::remove(home_.Path() / "runs");
    ForgetInstalledVersion();
    auto check = Start(server_.Url(""), {{"DISPLAY", std::nullopt}}, kSku, {"--check", "--current-version", "1.0"});
    EXPECT_EQ(check->Wait(), c.offered ? 0 : 10) << c.flag << Errors();
    EXPECT_EQ(Output(), c.offered ? "Latest version of DEMO-1: 2.0, newer than 1.0\n" : halted) << c.flag;
    const std::size_t asked_before = server_.Requests().size();
    auto run = StartHeadless({"--current-version", "1.0"});
    EXPECT_EQ(run->Wait(), 0) << Errors();
    EXPECT_EQ(Runs(), c.offered ? "installer\n" : "") << c.flag;
    if (!c.offered) {
      EXPECT_EQ(Errors(), halted);
      EXPECT_EQ(ProductEnvironment(), "up-to-date unset\n");
      const auto requests = server_.Requests();
      for (auto request = requests.begin() + static_cast<std::ptrdiff_t>(asked_before); request != requests.end();
           ++request) {
        EXPECT_NE(request->target, "/files/setup.run") << c.flag;
      }
    }
  }
}

// The vendor hears how each offered update ended: one small report with
// these fields and no others, nothing that names the machine, its user or
// its files; none when turned off.
TEST_F(HeadlessTest, TheOutcomeIsReportedWithNothingThatIdentifiesTheMachine) {
  const struct {
    int installer_exit;
    std::vector<std::string> options;
    Environment environment;
    // The outcome, the failure and the exit code reported; nothing: no
    // report.
    std::optional<std::vector<std::string>> reported;
  } cases[] = {
      {0, {}, {}, std::vector<std::string>{"updated", "", "0"}},
      {4, {}, {}, std::vector<std::string>{"failed", "install-failed", "4"}},
      {0, {"--no-reports"}, {}, std::nullopt},
      {0, {}, {{"UPDATER_NO_REPORTS", "1"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string installer = InstallerScript(c.installer_exit);
    Release release = HonestRelease(kSku, server_.Url("/files/setup.run"), installer);
    release.report_url = "/api/outcomes";
    server_.Route(std::string("/api/resources/soft/") + kSku + "/linux/latest", Reply(200, ReleaseReply(release)));
    server_.Route("/files/setup.run", Reply(200, installer));
    server_.Route("/api/outcomes", Reply(204));
    ForgetInstalledVersion();
    const std::size_t before = server_.Requests().size();
    std::vector<std::string> options = {"--headless", "--current-version", "1.0"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    // Without a product to relaunch, the process waits for its report.
    Environment environment = c.environment;
    environment["DISPLAY"] = std::nullopt;
    auto run = Start(server_.Url(""), environment, kSku, options, false);
    EXPECT_EQ(run->Wait(), c.installer_exit == 0 ? 0 : 3) << Errors();
    std::vector<Engine::Testing::RecordedRequest> posted;
    const auto requests = server_.Requests();
    for (auto request = requests.begin() + static_cast<std::ptrdiff_t>(before); request != requests.end(); ++request) {
      if (request->method == "POST") posted.push_back(*request);
    }
    if (!c.reported) {
      EXPECT_TRUE(posted.empty()) << posted.front().body;
      continue;
    }
    ASSERT_EQ(posted.size(), 1u) << Log();
    EXPECT_EQ(posted[0].target, "/api/outcomes");
    EXPECT_EQ(posted[0].headers.at("Content-Type"), "application/json");
    const std::string& body = posted[0].body;
    const auto report = Engine::ParseJson(body);
    std::vector<std::string> fields;
    for (const auto& [field, unused] : report) fields.push_back(field);
    EXPECT_EQ(fields, (std::vector<std::string>{"sku", "platform", "from_version", "to_version", "outcome", "failure",
                                                "installer_exit_code", "bytes", "delta", "seconds"}))
        << body;
    EXPECT_EQ(report.get<std::string>("sku"), kSku);
    EXPECT_EQ(report.get<std::string>("platform"), "linux");
    EXPECT_EQ(report.get<std::string>("from_version"), "1.0");
    EXPECT_EQ(report.get<std::string>("to_version"), "2.0");
    EXPECT_EQ((std::vector<std::string>{report.get<std::string>("outcome"), report.get<std::string>("failure"),
                                        report.get<std::string>("installer_exit_code")}),
              *c.reported)
        << body;
    EXPECT_EQ(report.get<std::size_t>("bytes"), installer.size());
    EXPECT_EQ(report.get<std::string>("delta"), "false");
    EXPECT_LT(report.get<int>("seconds"), 60);
    // Nothing of the machine: its paths (the user's name is in them) stay.
    EXPECT_EQ(body.find(home_.Path().string()), std::string::npos) << body;
    EXPECT_FALSE(fs::exists(home_.Path() / "state" / "updater" / "reports" / "kept"));
  }
}

// A report the server did not take is kept, and the next run sends it
// before its own; a run offered nothing sends a kept one too.
TEST_F(HeadlessTest, AReportNotTakenIsSentByTheNextRun) {
  const fs::path kept = home_.Path() / "state" / "updater" / "reports" / "kept";
  Release release = HonestRelease(kSku, server_.Url("/files/setup.run"), InstallerScript(0));
  release.report_url = server_.Url("/api/outcomes");
  server_.Route(std::string("/api/resources/soft/") + kSku + "/linux/latest", Reply(200, ReleaseReply(release)));
  server_.Route("/files/setup.run", Reply(200, InstallerScript(0)));
  server_.Route("/api/outcomes", Reply(503, "busy"));
  // Without a product to relaunch, each process waits for its reports.
  const auto start = [&] {
    return Start(server_.Url(""), {{"DISPLAY", std::nullopt}}, kSku, {"--headless", "--current-version", "1.0"},
                 false);
  };
  auto first = start();
  ASSERT_EQ(first->Wait(), 0) << Errors();
  ASSERT_TRUE(fs::exists(kept)) << Log();
  EXPECT_NE(Log().find("was not taken: HTTP 503; it is kept for the next run"), std::string::npos) << Log();
  const std::string first_body = server_.Requests().back().body;

  // Up to date now: nothing new to report, the kept one goes.
  server_.Route("/api/outcomes", Reply(200));
  const std::size_t before = server_.Requests().size();
  auto second = start();
  ASSERT_EQ(second->Wait(), 0) << Errors();
  std::vector<std::string> bodies;
  const auto requests = server_.Requests();
  for (auto request = requests.begin() + static_cast<std::ptrdiff_t>(before); request != requests.end(); ++request) {
    if (request->method == "POST") bodies.push_back(request->body);
  }
  EXPECT_EQ(bodies, std::vector<std::string>{first_body});
  EXPECT_FALSE(fs::exists(kept));
}

// The whole loop with the reference server: a release rolling out whose
// installer fails is reported, counted, halted by the rule, and then offered
// to no one.
TEST_F(HeadlessTest, AFailingRolloutIsHaltedThroughItsReports) {
  const fs::path release = home_.Path() / "release";
  fs::create_directories(release);
  Engine::Testing::WriteFile((release / "setup.run").string(), InstallerScript(4));
  Engine::Testing::WriteFile((release / "demo.json").string(),
                             R"({"product_sku": "DEMO-1", "name": "Demo", "version": "2.0", "rollout": "99.99",)"
                             R"( "resources_site_link": "https://example.com", "installer": "setup.run"})");
  // An installation the rollout reaches.
  const fs::path id_file = home_.Path() / "state" / "updater" / "install-id";
  fs::create_directories(id_file.parent_path());
  for (int i = 0;; ++i) {
    char id[33];
    std::snprintf(id, sizeof id, "%032x", i);
    if (Engine::RolloutOffers(9999, Engine::RolloutBucket(id, kSku, "2.0"))) {
      Engine::Testing::WriteFile(id_file.string(), std::string(id) + "\n");
      break;
    }
  }
  Engine::Testing::ResourcesServerProcess server(
      RESOURCES_SERVER_BINARY,
      {"--root", release.string(), "--listen", "127.0.0.1:0", "--halt-after", "1", "--halt-above", "0"});
  ASSERT_TRUE(server.Port()) << server.Errors();
  const std::string url = "http://127.0.0.1:" + std::to_string(*server.Port());
  auto failing = Start(url, {{"DISPLAY", std::nullopt}}, kSku, {"--headless", "--current-version", "1.0"});
  EXPECT_EQ(failing->Wait(), 3) << Errors();
  auto check = Start(url, {{"DISPLAY", std::nullopt}}, kSku, {"--check", "--current-version", "1.0"});
  EXPECT_EQ(check->Wait(), 10) << Errors();
  EXPECT_EQ(Output(), "Latest version of DEMO-1: 2.0 is halted; not offered\n");
  EXPECT_NE(server.Errors().find("halted DEMO-1 2.0 (linux, rollout 99.99%): 1 of 1 reports failed"),
            std::string::npos)
      << server.Errors();
}

// A busy server (503, 429) is waited for as long as it asks, a little more
// at random, and asked again; the fourth busy answer of a run ends it.
TEST_F(HeadlessTest, ABusyServerIsWaitedForNotCountedAsAFailure) {
  using Engine::Testing::WaitFor;
  const std::string installer = InstallerScript(0);
  const std::string reply_path = std::string("/api/resources/soft/") + kSku + "/linux/latest";
  const auto busy = [](int status, const std::optional<std::string>& retry_after) {
    Reply reply(status, "busy");
    if (retry_after) reply.headers = {{"Retry-After", *retry_after}};
    return reply;
  };
  // An HTTP date two seconds ahead.
  const auto in_two_seconds = [] {
    const std::time_t at = std::time(nullptr) + 2;
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", std::gmtime(&at));
    return std::string(text);
  };
  const auto asked = [&](const std::string& path) {
    const auto requests = server_.Requests();
    return std::count_if(requests.begin(), requests.end(), [&](const auto& r) { return r.target == path; });
  };
  const struct {
    std::string name;
    std::string path;
    std::function<Reply()> answer;
    std::string wait;
  } waited[] = {
      {"reply, 503 in seconds", reply_path, [&] { return busy(503, "1"); }, "[12]"},
      {"reply, 429 with a date", reply_path, [&] { return busy(429, in_two_seconds()); }, "[1-3]"},
      {"download, 503 in seconds", "/files/setup.run", [&] { return busy(503, " 1 "); }, "[12]"},
      {"download, 429 with a date", "/files/setup.run", [&] { return busy(429, in_two_seconds()); }, "[1-3]"},
  };
  for (const auto& c : waited) {
    fs::remove_all(Folder());
    fs::remove(Product() + ".args");
    ForgetInstalledVersion();
    Offer(Reply(200, installer));
    server_.RouteFirst(c.path, {c.answer()});
    const auto before = asked(c.path);
    auto updater = StartHeadless();
    ASSERT_EQ(updater->Wait(std::chrono::seconds(60)), 0) << c.name << "\n" << Errors();
    EXPECT_TRUE(std::regex_search(Errors(), std::regex("(^|\n)Server busy, trying again in " + c.wait + " s\n")))
        << c.name << "\n"
        << Errors();
    EXPECT_EQ(asked(c.path) - before, 2) << c.name;
    EXPECT_TRUE(ProductRelaunched()) << c.name;
    EXPECT_NE(Log().find("| notice | The server is busy; trying again in "), std::string::npos) << c.name;
  }

  // Without a time: 30 s and up to a tenth more. Stopped during the wait.
  Offer(Reply(200, installer));
  server_.RouteFirst(reply_path, {busy(503, std::nullopt)});
  auto waiting = StartHeadless();
  ASSERT_TRUE(WaitFor([&] { return Errors().find("Server busy") != std::string::npos; }));
  EXPECT_TRUE(std::regex_match(Errors(), std::regex("Server busy, trying again in 3[0-3] s\n"))) << Errors();
  ::kill(waiting->Pid(), SIGTERM);
  EXPECT_EQ(waiting->Wait(), 143);

  // Three waits, then the update fails; the busy answers never counted as
  // failed attempts before.
  server_.RouteFirst(reply_path, {busy(503, "0"), busy(429, "0"), busy(503, "0"), busy(503, "0")});
  const auto before = asked(reply_path);
  const auto downloads_before = asked("/files/setup.run");
  auto given_up = StartHeadless();
  EXPECT_EQ(given_up->Wait(std::chrono::seconds(60)), 2) << Errors();
  EXPECT_EQ(Errors(),
            "Server busy, trying again in 0 s\nServer busy, trying again in 0 s\n"
            "Server busy, trying again in 0 s\nUpdate failed: The server is busy. Try again in a few minutes.\n");
  EXPECT_EQ(asked(reply_path) - before, 4);
  EXPECT_EQ(asked("/files/setup.run"), downloads_before);

  // A check that stays unanswered could not be made: 1, as for any other
  // check that fails, and nothing on standard output.
  server_.RouteFirst(reply_path, {busy(503, "0"), busy(503, "0"), busy(503, "0"), busy(503, "0")});
  auto check = StartHeadless({"--check"});
  EXPECT_EQ(check->Wait(std::chrono::seconds(60)), 1) << Errors();
  EXPECT_EQ(Output(), "");
  EXPECT_NE(LastErrorLine().find("updater: the resources server " + server_.Url("") + " stayed busy"),
            std::string::npos)
      << Errors();
}

// A busy answer to the range that resumes a cut download keeps the part on
// disk: the range is asked for again after the wait.
TEST_F(HeadlessTest, ABusyAnswerDuringAResumedDownloadKeepsThePart) {
  const std::string body = InstallerScript(0) + "# " + std::string(256 * 1024, '#') + "\n";
  Reply cut(200, body);
  cut.cut_after = 100 * 1024;
  Reply busy(503, "busy");
  busy.headers = {{"Retry-After", "1"}};
  Offer(Reply(200, body));
  server_.RouteFirst("/files/setup.run", {cut, busy});
  auto updater = StartHeadless();
  ASSERT_EQ(updater->Wait(std::chrono::seconds(60)), 0) << Errors() << Log();
  std::vector<std::string> ranges;
  for (const auto& request : server_.Requests()) {
    if (request.target != "/files/setup.run") continue;
    const auto range = request.headers.find("Range");
    ranges.push_back(range == request.headers.end() ? "whole" : range->second);
  }
  EXPECT_EQ(ranges, (std::vector<std::string>{"whole", "bytes=102400-", "bytes=102400-"}));
  EXPECT_EQ(Runs(), "installer\n");
}

// The release's mirrors serve what its permalink cannot; one that names no
// file is left out.
TEST_F(HeadlessTest, AMirrorServesTheInstallerWhenThePermalinkCannot) {
  const std::string installer = InstallerScript(0);
  TestServer mirror;
  mirror.Route("/copies/setup.run", Reply(200, installer));
  Release release = HonestRelease(kSku, server_.Url("/files/setup.run"), installer);
  release.mirrors = {mirror.Url("/"), mirror.Url("/copies/setup.run")};
  server_.Route(std::string("/api/resources/soft/") + kSku + "/linux/latest", Reply(200, ReleaseReply(release)));
  server_.Route("/files/setup.run", Reply(500, "broken"));
  auto updater = StartHeadless();
  ASSERT_EQ(updater->Wait(std::chrono::seconds(60)), 0) << Errors() << Log();
  EXPECT_EQ(Runs(), "installer\n");
  EXPECT_NE(Log().find("Refusing the mirror " + mirror.Url("/") + ": it names no usable file"), std::string::npos)
      << Log();
  EXPECT_NE(Log().find("came from " + mirror.Url("/copies/setup.run")), std::string::npos) << Log();
  ASSERT_EQ(mirror.Requests().size(), 1u);
}

// A tree under a folder of the server (a bucket in path style, a CDN's
// folder): the server given as a URL with that path, with or without its
// closing slash.
TEST_F(HeadlessTest, ATreeUnderAPathIsReachedThroughABaseUrl) {
  const std::string installer = InstallerScript(0);
  Release release = HonestRelease(kSku, server_.Url("/bucket/updates/files/setup.run"), installer);
  release.name = "Demo";
  server_.Route(std::string("/bucket/updates/api/resources/soft/") + kSku + "/linux/latest",
                Reply(200, ReleaseReply(release)));
  server_.Route("/bucket/updates/files/setup.run", Reply(200, installer));
  for (const std::string base : {"/bucket/updates", "/bucket/updates/"}) {
    fs::remove(home_.Path() / "runs");
    ForgetInstalledVersion();
    auto updater = Start(server_.Url(base), {{"DISPLAY", std::nullopt}}, kSku, {"--headless"});
    ASSERT_EQ(updater->Wait(std::chrono::seconds(60)), 0) << base << "\n" << Errors() << Log();
    EXPECT_EQ(Runs(), "installer\n") << base;
  }
  for (const auto& request : server_.Requests()) {
    EXPECT_EQ(request.target.rfind("/bucket/updates/", 0), 0u) << request.target;
    EXPECT_EQ(request.target.find("//"), std::string::npos) << request.target;
  }
}

// On a terminal (a pseudo-terminal made by script(1)), the progress is one
// line drawn again and again, with the bytes, the speed and the time left.
TEST_F(HeadlessTest, OnATerminalTheProgressIsOneLineDrawnInPlace) {
  // About three seconds of download.
  Offer(Reply::Trickle(InstallerScript(0) + std::string(128 * 1024, '#') + "\n", std::chrono::milliseconds(90)));
  const std::string terminal = RunOnTerminal();
  EXPECT_EQ(terminal.find("Downloading latest version... 0%\r\n"), std::string::npos) << "a plain line";
  // Every draw starts at the line's beginning; the last download line is
  // complete, and the install starts on a line of its own.
  const std::regex draw("\rDownloading latest version\\.\\.\\. ([0-9]+)%  [0-9]+ of 131 kB");
  int draws = 0;
  int last_percent = -1;
  for (auto it = std::sregex_iterator(terminal.begin(), terminal.end(), draw); it != std::sregex_iterator(); ++it) {
    const int percent = std::stoi((*it)[1]);
    EXPECT_GE(percent, last_percent) << terminal;
    last_percent = percent;
    ++draws;
  }
  EXPECT_GT(draws, 3) << terminal;
  EXPECT_EQ(last_percent, 100) << terminal;
  EXPECT_TRUE(std::regex_search(terminal, std::regex(" kB/s  [0-9]+ s left"))) << terminal;
  EXPECT_TRUE(std::regex_search(terminal, std::regex("100%  131 of 131 kB[^\r\n]*\r?\n"
                                                     "\rInstall in progress\\.\\.\\.")))
      << terminal;
  EXPECT_EQ(Runs(), "installer\n");
}

// After a resume the rate counts only what this run receives: the part an
// earlier run left never reads as speed, so neither the rate nor the time
// left flatters the download.
TEST_F(HeadlessTest, TheRateAfterAResumeCountsOnlyThisRunsBytes) {
  const std::string body = InstallerScript(0) + "# " + std::string(800 * 1024, '#') + "\n";
  Reply fast(200, body);
  fast.write_size = 16 * 1024;
  fast.delay_between = std::chrono::milliseconds(50);
  Offer(fast);
  auto first = StartHeadless();
  ASSERT_TRUE(Engine::Testing::WaitFor(
      [&] { return Errors().find("Downloading latest version... 30%") != std::string::npos; }))
      << Errors() << Log();
  ::kill(first->Pid(), SIGTERM);
  ASSERT_EQ(first->Wait(), 143);
  ASSERT_GT(fs::file_size(Folder() / "setup.run"), body.size() / 4);

  // 8 KiB every 100 ms: never more than 82 kB/s.
  Reply throttled(200, body);
  throttled.write_size = 8 * 1024;
  throttled.delay_between = std::chrono::milliseconds(100);
  Offer(throttled);
  const std::string terminal = RunOnTerminal();
  const std::regex rate("  ([0-9]+) kB/s  [0-9]+ (s|min) left");
  int rates = 0;
  for (auto it = std::sregex_iterator(terminal.begin(), terminal.end(), rate); it != std::sregex_iterator(); ++it) {
    EXPECT_LE(std::stoi((*it)[1]), 2 * 82) << terminal;
    ++rates;
  }
  EXPECT_GT(rates, 0) << terminal;
  EXPECT_NE(terminal.find("Installed Demo 2.0."), std::string::npos) << terminal;
}

// Sent without a length, the installer's progress is its bytes: no
// percentage, never a negative size, on a terminal or not.
TEST_F(HeadlessTest, AnInstallerSentWithoutALengthShowsItsBytes) {
  Reply unannounced =
      Reply::Trickle(InstallerScript(0) + std::string(64 * 1024, '#') + "\n", std::chrono::milliseconds(20));
  unannounced.send_length = false;
  Offer(unannounced);
  auto updater = StartHeadless();
  ASSERT_EQ(updater->Wait(std::chrono::seconds(60)), 0) << Errors() << Log();
  // At most the 0% seen before the server answered, then no tenth at all.
  const std::string errors = Errors();
  EXPECT_TRUE(errors == "Downloading latest version...\nInstall in progress...\nInstalled Demo 2.0.\n" ||
              errors == "Downloading latest version... 0%\nInstall in progress...\nInstalled Demo 2.0.\n")
      << errors;

  fs::remove(home_.Path() / "runs");
  ForgetInstalledVersion();
  const std::string terminal = RunOnTerminal();
  EXPECT_TRUE(std::regex_search(terminal, std::regex("\rDownloading latest version\\.\\.\\.  [0-9]+ (B|kB)")))
      << terminal;
  // Never a negative size, and to the end in bytes.
  EXPECT_FALSE(std::regex_search(terminal, std::regex("Downloading latest version\\.\\.\\. [^\r\n]*-"))) << terminal;
  EXPECT_TRUE(std::regex_search(terminal, std::regex("\rDownloading latest version\\.\\.\\.  6[5-7] kB")))
      << terminal;
  EXPECT_FALSE(std::regex_search(terminal, std::regex("[1-9][0-9]*%"))) << terminal;
  EXPECT_EQ(Runs(), "installer\n");
}

// A start-up failure names what failed: the server's status, or a
// certificate that fails the check; only the server's own word (404, or a
// reply without the product) says that there is no release.
TEST_F(HeadlessTest, AStartUpFailureNamesItsCause) {
  const std::string reply_path = std::string("/api/resources/soft/") + kSku + "/linux/latest";
  TempDir folder;
  Engine::Testing::TestCa stranger(folder.Path().string(), "Unknown CA");
  TestServer untrusted(stranger.IssueServerCertificate("127.0.0.1"));
  TestServer failing;
  failing.Route(reply_path, Reply(500, "broken"));
  TestServer missing;
  missing.Route(reply_path, Reply(404, "no such product"));
  const std::pair<std::string, std::string> cases[] = {
      {failing.Url(""), "updater: the resources server " + failing.Url("") + " answered 500 (Internal Server Error)"},
      {untrusted.Url(""), "updater: the resources server " + untrusted.Url("") + " failed the certificate check: "},
      {missing.Url(""), "updater: no release of product 'DEMO-1' could be found on the resources server " +
                            missing.Url("")},
  };
  for (const auto& [server, message] : cases) {
    auto updater = Start(server, {{"DISPLAY", std::nullopt}}, kSku, {"--headless"});
    EXPECT_EQ(updater->Wait(), 1) << server;
    EXPECT_EQ(Errors().rfind(message, 0), 0u) << Errors();
    EXPECT_NE(Log().find("| update_manager  | error  | Cannot update: " + message.substr(9)), std::string::npos)
        << Log();
  }
  EXPECT_FALSE(ProductRelaunched());
}

// The relaunched product learns the result from UPDATER_RESULT, and why a
// failure failed from UPDATER_FAILURE, which the installer never sees, not
// even those the updater was started with. After a failure the product is
// relaunched only with --relaunch-on-failure, and never after a failed
// installer.
TEST_F(HeadlessTest, TheRelaunchedProductLearnsTheResult) {
  const auto recorder = [](const std::string& record, int exit_code) {
    return "#!/bin/sh\nprintf '%s %s\\n' \"${UPDATER_RESULT-unset}\" \"${UPDATER_FAILURE-unset}\" > '" + record +
           "'\nexit " + std::to_string(exit_code) + "\n";
  };
  const std::string product_result = Product() + ".result";
  const std::string installer_result = (home_.Path() / "installer.result").string();
  Engine::Testing::WriteFile(Product(), recorder(product_result, 0));
  fs::permissions(Product(), fs::owner_all);
  std::string closed_server;
  {
    TestServer gone;
    closed_server = gone.Url("");
  }
  const struct {
    std::string name;
    std::function<void()> offer;
    std::string server;
    std::vector<std::string> options;
    // The exit code without a relaunch; nothing when the product is relaunched.
    std::optional<int> exit_code;
    std::string result;
  } cases[] = {
      {"updated", [&] { Offer(Reply(200, recorder(installer_result, 0))); }, server_.Url(""), {}, std::nullopt,
       "updated unset"},
      {"up to date", [&] { Offer(Reply(200, recorder(installer_result, 0))); }, server_.Url(""),
       {"--current-version", "2.0"}, std::nullopt, "up-to-date unset"},
      {"refused", [&] { Offer(Reply(404, "gone")); }, server_.Url(""), {}, 2, ""},
      {"refused, relaunched", [&] { Offer(Reply(404, "gone")); }, server_.Url(""), {"--relaunch-on-failure"},
       std::nullopt, "failed not-found"},
      {"damaged, relaunched", [&] { Offer(Reply(200, "not the release"), "the release"); }, server_.Url(""),
       {"--relaunch-on-failure"}, std::nullopt, "failed damaged"},
      {"unreachable, relaunched", [] {}, closed_server, {"--relaunch-on-failure"}, std::nullopt, "failed unreachable"},
      {"failed installer", [&] { Offer(Reply(200, recorder(installer_result, 4))); }, server_.Url(""),
       {"--relaunch-on-failure"}, 3, ""},
  };
  for (const auto& c : cases) {
    fs::remove_all(Folder());
    fs::remove(product_result);
    ForgetInstalledVersion();
    fs::remove(installer_result);
    c.offer();
    std::vector<std::string> options = {"--headless"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    auto updater = Start(c.server,
                         {{"DISPLAY", std::nullopt},
                          {"UPDATER_RESULT", "set-by-the-caller"},
                          {"UPDATER_FAILURE", "set-by-the-caller"}},
                         kSku, options);
    const auto code = updater->Wait();
    if (c.exit_code) {
      EXPECT_EQ(code, *c.exit_code) << c.name << "\n" << Errors();
      EXPECT_FALSE(fs::exists(product_result)) << c.name;
    } else {
      EXPECT_EQ(code, 0) << c.name << "\n" << Errors();
      EXPECT_EQ(ReadFile(product_result), c.result + "\n") << c.name << "\n" << Errors();
    }
    if (fs::exists(installer_result)) {
      EXPECT_EQ(ReadFile(installer_result), "unset unset\n") << c.name;
    }
  }
}

// No password reaches the log, at its most detailed level, or standard
// error: not the server's, not the installer's, not one a redirect names,
// whether the update completes or cannot start.
TEST_F(HeadlessTest, NoPasswordIsLoggedOrShown) {
  const auto with_password = [](std::uint16_t port) { return "http://user:secret@127.0.0.1:" + std::to_string(port); };
  Offer(Reply(200, InstallerScript(0)), std::nullopt, with_password(server_.Port()) + "/files/moved/setup.run");
  server_.Route("/files/moved/setup.run", Reply::Redirect(302, with_password(server_.Port()) + "/files/setup.run"));
  TestServer failing;
  failing.Route(std::string("/api/resources/soft/") + kSku + "/linux/latest", Reply(500, "broken"));
  const std::pair<std::string, int> runs[] = {{with_password(server_.Port()), 0}, {with_password(failing.Port()), 1}};
  for (const auto& [server, exit_code] : runs) {
    auto updater = Start(server, {{"DISPLAY", std::nullopt}, {"UPDATER_LOG_LEVEL", "debug"}}, kSku, {"--headless"});
    EXPECT_EQ(updater->Wait(), exit_code) << server << "\n" << Errors();
    EXPECT_EQ(Errors().find("secret"), std::string::npos) << Errors();
  }
  EXPECT_TRUE(InstallerRan());
  // The addresses are logged, only without their password.
  EXPECT_NE(Log().find("user@127.0.0.1"), std::string::npos) << Log();
  EXPECT_EQ(Log().find("secret"), std::string::npos) << Log();
}

// A run stopped from outside keeps every byte it received, on disk and
// recorded for the next run, which asks for the rest with one range; it
// ends with 128 + the signal. A second signal while it stops changes
// nothing.
TEST_F(HeadlessTest, ASignalStopsTheRunAndTheNextRunGoesOnWhereItStopped) {
  const std::string body = InstallerScript(0) + "# " + std::string(4 << 20, '#') + "\n";
  const fs::path file = Folder() / "setup.run";
  using Engine::Testing::WaitFor;
  const struct {
    int signal;
    int exit_code;
  } cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
  for (const auto& c : cases) {
    fs::remove_all(Folder());
    fs::remove(Product() + ".args");
    ForgetInstalledVersion();
    Reply slow(200, body);
    slow.write_size = 64 * 1024;
    slow.delay_between = std::chrono::milliseconds(50);
    Offer(slow);
    auto stopped = StartHeadless();
    // A tenth received: less than the writer's buffer holds.
    ASSERT_TRUE(WaitFor([&] { return Errors().find("Downloading latest version... 10%") != std::string::npos; }))
        << c.signal << "\n" << Errors() << Log();
    ::kill(stopped->Pid(), c.signal);
    ::kill(stopped->Pid(), c.signal);
    EXPECT_EQ(stopped->Wait(), c.exit_code) << Errors() << Log();
    const auto kept = fs::exists(file) ? fs::file_size(file) : 0;
    EXPECT_GE(kept, body.size() / 10) << c.signal;
    EXPECT_LT(kept, body.size()) << c.signal;
    EXPECT_EQ(ReadFile(file.string()), body.substr(0, kept)) << c.signal;
    EXPECT_TRUE(fs::exists(file.string() + ".release")) << c.signal;
    EXPECT_FALSE(InstallerRan()) << c.signal;
    EXPECT_FALSE(ProductRelaunched()) << c.signal;

    const std::size_t asked_before = server_.Requests().size();
    Offer(Reply(200, body));
    auto next = StartHeadless();
    EXPECT_EQ(next->Wait(std::chrono::seconds(60)), 0) << Errors() << Log();
    std::vector<std::string> ranges;
    const auto requests = server_.Requests();
    for (auto request = requests.begin() + static_cast<std::ptrdiff_t>(asked_before); request != requests.end();
         ++request) {
      if (request->target != "/files/setup.run") continue;
      ranges.push_back(request->headers.count("Range") != 0 ? request->headers.at("Range") : "no range");
    }
    EXPECT_EQ(ranges, std::vector<std::string>{"bytes=" + std::to_string(kept) + "-"}) << c.signal;
    EXPECT_TRUE(InstallerRan()) << c.signal;
    EXPECT_TRUE(ProductRelaunched()) << c.signal;
  }
}

// Stopped while the server is still being asked, by a server that never
// answers: the run ends at once, not at the reply's deadline, and says that
// it was stopped, not that the server could not be reached. Nothing is left
// in the Downloads folder, and the product is not started, even with
// --relaunch-on-failure.
TEST_F(HeadlessTest, ASignalDuringStartUpEndsTheRunAtOnceAndLeavesNothingBehind) {
  Engine::Testing::RawServer silent([](Poco::Net::StreamSocket& client, const std::atomic<bool>& stopping) {
    while (!stopping && !client.poll(Poco::Timespan(0, 100000), Poco::Net::Socket::SELECT_READ)) {
    }
  });
  auto updater = Start(silent.Url(""), {{"DISPLAY", std::nullopt}}, kSku, {"--headless", "--relaunch-on-failure"});
  ASSERT_TRUE(Engine::Testing::WaitFor([&] { return silent.Connections() > 0; })) << Log();
  ::kill(updater->Pid(), SIGTERM);
  // Far inside the reply's 30 s deadline: no measure of speed.
  EXPECT_EQ(updater->Wait(std::chrono::seconds(10)), 143) << Errors() << Log();
  EXPECT_TRUE(!fs::exists(Folder()) || fs::is_empty(Folder()));
  EXPECT_FALSE(ProductRelaunched());
  EXPECT_NE(Log().find("Stopped on request, exit code 143"), std::string::npos) << Log();
  for (const std::string& said : {Log(), Errors()}) {
    EXPECT_EQ(said.find("Cannot update"), std::string::npos) << said;
    EXPECT_EQ(said.find("cannot reach"), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace Vintrel::Updater
