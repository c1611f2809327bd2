// The real updater binary without a window: DISPLAY unset, progress and
// messages on standard error, exit codes a script can test.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "support/UpdaterRunFixture.h"

namespace Vintrel::Updater {
namespace {

using namespace Testing;

class HeadlessTest : public UpdaterRunFixture {
 protected:
  // The updater with --headless and `options`, with no display to open.
  std::unique_ptr<ChildProcess> StartHeadless(const std::vector<std::string>& options = {}) {
    std::vector<std::string> all = {"--headless"};
    all.insert(all.end(), options.begin(), options.end());
    return Start(server_.Url(""), {{"DISPLAY", std::nullopt}}, kSku, all);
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
    EXPECT_EQ(errors.substr(first_line.size()), expected + "Install in progress...\n");
    EXPECT_EQ(Runs(), "installer\n");
    EXPECT_EQ(InstallerArguments(), "/VERYSILENT\n");
    EXPECT_EQ(ProductArguments(), Lines(kProductArguments));
    EXPECT_FALSE(fs::exists(Folder() / "setup.run"));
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
       1, "updater: no release of product 'DEMO-1' could be found on the resources server " + server_.Url("")},
      {"wrong checksum", [&] { Offer(Reply(200, InstallerScript(0)), "something else"); }, 2,
       "Update failed. The download could not be verified."},
      {"download refused", [&] { Offer(Reply(404, "gone")); }, 2, "Update failed. The server refused the download."},
      {"failing installer", [&] { Offer(Reply(200, InstallerScript(4))); }, 3,
       "Install failed. The installer is kept for a manual install: " + installer},
  };
  for (const auto& c : cases) {
    c.offer();
    auto updater = StartHeadless();
    EXPECT_EQ(updater->Wait(std::chrono::seconds(60)), c.exit_code) << c.name << "\n" << Errors() << Log();
    const std::string errors = Errors();
    const auto last = errors.rfind('\n', errors.size() - 2);
    EXPECT_EQ(errors.substr(last == std::string::npos ? 0 : last + 1).rfind(c.last_line, 0), 0u)
        << c.name << "\n" << errors;
    EXPECT_FALSE(ProductRelaunched()) << c.name;
  }
  // Kept, whole, for the manual install.
  EXPECT_TRUE(fs::exists(installer));
  EXPECT_EQ(ReadFile(installer), InstallerScript(4));
}

TEST_F(HeadlessTest, ACurrentVersionNotOlderThanTheLatestInstallsNothing) {
  Offer(Reply(200, InstallerScript(0)));
  for (const std::string version : {"2.0", "10.0"}) {
    fs::remove(Product() + ".args");
    auto updater = StartHeadless({"--current-version", version});
    EXPECT_EQ(updater->Wait(), 0) << version << "\n" << Errors();
    EXPECT_EQ(Errors(), "Product DEMO-1 is up to date: version " + version + " installed, 2.0 released\n");
    EXPECT_EQ(ProductArguments(), Lines(kProductArguments)) << version;
  }
  EXPECT_FALSE(Downloaded());
  EXPECT_FALSE(InstallerRan());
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
    // Beside the log engine's own banners.
    std::istringstream lines(Output());
    std::string answer;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("Latest version", 0) == 0) answer += line + "\n";
    }
    EXPECT_EQ(answer, output) << Output();
  }
  EXPECT_NE(Errors().find("updater: no release of product 'DEMO-1' could be found"), std::string::npos) << Errors();
  EXPECT_FALSE(Downloaded());
  EXPECT_FALSE(ProductRelaunched());
}

// On a terminal (a pseudo-terminal made by script(1)), the progress is one
// line drawn again and again, with the bytes, the speed and the time left.
TEST_F(HeadlessTest, OnATerminalTheProgressIsOneLineDrawnInPlace) {
  // About three seconds of download.
  Offer(Reply::Trickle(InstallerScript(0) + std::string(128 * 1024, '#') + "\n", std::chrono::milliseconds(90)));
  std::string command = "exec";
  for (const std::string& argument : {std::string(UPDATER_BINARY), std::string("--headless"),
                                      std::string("--product-sku"), std::string(kSku), std::string("--server"),
                                      server_.Url("")}) {
    command += " '" + argument + "'";
  }
  const std::string home = home_.Path().string();
  ChildProcess script({"/usr/bin/script", "--quiet", "--return", "--command", command, "/dev/null"},
                      {{"HOME", home}, {"XDG_STATE_HOME", home + "/state"}, {"DISPLAY", std::nullopt}},
                      home + "/stdout", home + "/stderr");
  ASSERT_EQ(script.Wait(std::chrono::seconds(60)), 0) << Output() << Errors();
  const std::string terminal = Output();
  EXPECT_EQ(terminal.find("Downloading latest version... 0%\r\n"), std::string::npos) << "a plain line";
  // Every draw starts at the line's beginning; the last download line is
  // complete, and the install starts on a line of its own.
  const std::regex draw("\rDownloading latest version\\.\\.\\. ([0-9]+)%  [0-9.]+ (B|KiB) of 128\\.[0-9] KiB");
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
  EXPECT_TRUE(std::regex_search(terminal, std::regex("KiB/s  [0-9]+s left"))) << terminal;
  EXPECT_TRUE(std::regex_search(terminal, std::regex("100%  128\\.[0-9] KiB of 128\\.[0-9] KiB[^\r\n]*\r?\n"
                                                     "\rInstall in progress\\.\\.\\.")))
      << terminal;
  EXPECT_EQ(Runs(), "installer\n");
}

}  // namespace
}  // namespace Vintrel::Updater
