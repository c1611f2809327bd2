// The real updater binary on the X display, against a real server on
// 127.0.0.1, with HOME (and so Downloads) in a fresh folder. Screenshots of
// each phase are kept under the build's test-artifacts folder.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <map>
#include <memory>
#include <sstream>

#include "support/ChildProcess.h"
#include "support/Md5.h"
#include "support/Scripts.h"
#include "support/TempDir.h"
#include "support/TestServer.h"
#include "support/WaitFor.h"
#include "XDisplay.h"

namespace Vintrel::Updater {
namespace {

namespace fs = boost::filesystem;
using UpdateManager::Testing::Md5Hex;
using UpdateManager::Testing::ReadFile;
using UpdateManager::Testing::Reply;
using UpdateManager::Testing::TempDir;
using UpdateManager::Testing::TestServer;
using UpdateManager::Testing::WaitFor;
using UpdateManager::Testing::WriteRecordingScript;
using UpdateManager::Testing::ChildProcess;
using Snapshot::Pixels;
using Snapshot::Rect;
using Snapshot::XDisplay;

constexpr char kSku[] = "DEMO-1";
constexpr char kTitle[] = "Auto Update";
constexpr std::uint32_t kLightBlue = 0xadd8e6;
constexpr std::uint32_t kLightGrey = 0xd3d3d3;

// Where the panel puts its parts in a 300 by 100 window.
constexpr Rect kWindow{0, 0, 300, 100};
constexpr Rect kMessage{0, 0, 300, 45};
constexpr Rect kBar{10, 45, 280, 30};
constexpr Rect kBelowBar{0, 76, 300, 24};
constexpr Rect kLaunchButton{20, 51, 110, 24};
constexpr Rect kQuitButton{170, 51, 110, 24};
constexpr Rect kBetweenButtons{135, 51, 30, 24};

// The product's relaunch arguments: blanks, an empty one, quotes of its own.
const std::vector<std::string> kProductArguments = {"--opened-by", "with blank", "", "\"quoted\""};

int Area(const Rect& rect) { return rect.width * rect.height; }

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

class UpdaterWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Downloads());
    WriteRecordingScript(Product(), 0);
    fs::permissions(Product(), fs::owner_all);
  }

  fs::path Downloads() const { return home_.Path() / "Downloads"; }
  std::string Product() const { return (home_.Path() / "product").string(); }
  std::string InstallerArguments() const { return ReadFile((Downloads() / "setup.run.args").string()); }
  std::string ProductArguments() const { return ReadFile(Product() + ".args"); }
  bool InstallerRan() const { return fs::exists(Downloads() / "setup.run.args"); }
  bool ProductRelaunched() const { return fs::exists(Product() + ".args"); }
  std::string Output() const { return ReadFile((home_.Path() / "stdout").string()); }
  std::string Log() const { return ReadFile((home_.Path() / "state" / "updater" / "updater.log").string()); }

  // A script that records its arguments, notes each run in Runs(), and
  // exits with `exit_code`.
  std::string InstallerScript(int exit_code) const {
    TempDir folder;
    const std::string path = (folder.Path() / "script").string();
    WriteRecordingScript(path, exit_code, (home_.Path() / "runs").string(), "installer");
    return ReadFile(path);
  }
  std::string Runs() const { return ReadFile((home_.Path() / "runs").string()); }

  // Offers `installer` as release 2.0 of the product, with the MD5 of
  // `checksum_of` (the served body unless given).
  void Offer(Reply installer, const std::optional<std::string>& checksum_of = std::nullopt) {
    const std::string body = installer.body;
    std::ostringstream reply;
    reply << R"({"resources": [{"product_sku": ")" << kSku << R"(", "product_id": "1", "name": "Demo", "version": "2.0", )"
          << R"("permalink": ")" << server_.Url("/files/setup.run") << R"(", "resources_site_link": "s", "size": )"
          << body.size() << R"(, "checksum": ")" << Md5Hex(checksum_of.value_or(body)) << R"("}]})";
    server_.Route(std::string("/api/resources/soft/") + kSku + "/linux/latest", Reply(200, reply.str()));
    server_.Route("/files/setup.run", std::move(installer));
  }

  std::unique_ptr<ChildProcess> Start(const std::string& server) {
    std::vector<std::string> argv = {UPDATER_BINARY, "--product-sku", kSku, "--server", server, "--", Product()};
    argv.insert(argv.end(), kProductArguments.begin(), kProductArguments.end());
    const std::string home = home_.Path().string();
    return std::make_unique<ChildProcess>(argv,
                                          std::map<std::string, std::optional<std::string>>{
                                              {"HOME", home},
                                              {"XDG_STATE_HOME", home + "/state"},
                                              {"XDG_CONFIG_HOME", home + "/config"},
                                              {"XDG_DOWNLOAD_DIR", std::nullopt},
                                              {"UPDATER_LOG_LEVEL", "info"},
                                          },
                                          home + "/stdout");
  }
  std::unique_ptr<ChildProcess> Start() { return Start(server_.Url("")); }

  // Waits until the window shows a picture that `wanted` accepts and returns
  // it with the window's place on the screen. The last picture seen is
  // saved as `name` among the test artifacts either way.
  std::optional<std::pair<Pixels, Rect>> WaitForPicture(const std::string& name,
                                                        const std::function<bool(const Pixels&)>& wanted) {
    std::optional<std::pair<Pixels, Rect>> last;
    const bool seen = WaitFor([&] {
      const auto window = display_.FindWindow(kTitle);
      if (!window || window->width != kWindow.width || window->height != kWindow.height) return false;
      auto pixels = display_.Capture(*window);
      if (!pixels) return false;
      last.emplace(std::move(*pixels), *window);
      return wanted(last->first);
    });
    if (last) {
      fs::create_directories(UPDATER_ARTIFACTS_DIR);
      Snapshot::SavePng(last->first, std::string(UPDATER_ARTIFACTS_DIR) + "/" + name);
    }
    return seen ? last : std::nullopt;
  }

  TempDir home_;
  TestServer server_;
  XDisplay display_;
};

TEST_F(UpdaterWindowTest, DownloadsInstallsSilentlyAndRelaunchesTheProduct) {
  // Slow enough to be seen downloading: 64 KiB in 4 KiB steps.
  Offer(Reply::Trickle(InstallerScript(0) + std::string(64 * 1024, '#') + "\n", std::chrono::milliseconds(100)));
  auto updater = Start();

  // The message above, the bar partly light blue, nothing below it.
  const auto downloading = WaitForPicture("downloading.png", [](const Pixels& p) {
    const int blue = p.Count(kBar, kLightBlue);
    return blue > 0 && blue < Area(kBar) / 2;
  });
  ASSERT_TRUE(downloading) << Log();
  const Pixels& picture = downloading->first;
  EXPECT_EQ(picture.Count(kWindow, kLightBlue), picture.Count(kBar, kLightBlue));
  EXPECT_EQ(picture.Count(kBar, kLightBlue) % kBar.height, 0) << "the fill spans the bar's full height";
  EXPECT_GT(picture.CountDark(kMessage), 50) << "the message text";
  EXPECT_EQ(picture.CountDark(kBelowBar), 0);
  EXPECT_EQ(picture.Count(kBelowBar, kLightGrey), Area(kBelowBar));

  ASSERT_EQ(updater->Wait(std::chrono::seconds(60)), 0) << Log();
  EXPECT_EQ(Runs(), "installer\n") << "installed once";
  EXPECT_EQ(InstallerArguments(), "/VERYSILENT\n");
  EXPECT_EQ(ProductArguments(), Lines({"--opened-by", "with blank", "", "\"quoted\""}));
  EXPECT_FALSE(fs::exists(Downloads() / "setup.run"));
  EXPECT_FALSE(fs::exists(Downloads() / "setup.run.confirm"));
}

TEST_F(UpdaterWindowTest, NothingToDownloadEndsWithExitCode1) {
  server_.Route(std::string("/api/resources/soft/") + kSku + "/linux/latest",
                Reply(200, R"({"resources": [{"product_sku": "OTHER", "product_id": "2"}]})"));
  std::string closed_server;
  {
    TestServer gone;
    closed_server = gone.Url("");
  }
  for (const std::string& server : {server_.Url(""), closed_server}) {
    auto updater = Start(server);
    EXPECT_EQ(updater->Wait(), 1) << server;
    EXPECT_EQ(Output().find("Update"), std::string::npos) << Output();
    EXPECT_FALSE(ProductRelaunched());
  }
  // Only the description was asked for; nothing was downloaded.
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(server_.Requests()[0].target, std::string("/api/resources/soft/") + kSku + "/linux/latest");
  EXPECT_TRUE(fs::is_empty(Downloads()));
}

TEST_F(UpdaterWindowTest, ADownloadThatFailsVerificationIsNeverRun) {
  Offer(Reply(200, InstallerScript(0)), "something else");
  auto updater = Start();
  EXPECT_EQ(updater->Wait(), 0) << Log();
  EXPECT_FALSE(InstallerRan());
  EXPECT_FALSE(ProductRelaunched());
  EXPECT_NE(Log().find("Bad checksum for "), std::string::npos) << Log();
}

TEST_F(UpdaterWindowTest, ACutDownloadIsResumedFiveTimesThenGivenUp) {
  Reply cutting(200, InstallerScript(0) + std::string(1 << 20, '#'));
  cutting.cut_after = 64 * 1024;
  Offer(cutting);
  auto updater = Start();
  EXPECT_EQ(updater->Wait(), 0) << Log();

  int ranged = 0;
  for (const auto& request : server_.Requests()) {
    if (request.target == "/files/setup.run" && request.headers.count("Range") != 0) ++ranged;
  }
  EXPECT_EQ(ranged, 5);
  EXPECT_FALSE(InstallerRan());
  EXPECT_FALSE(ProductRelaunched());
}

TEST_F(UpdaterWindowTest, AFailedSilentInstallOffersTheInstallerAndQuit) {
  Offer(Reply(200, InstallerScript(1)));
  auto updater = Start();

  // Bar gone, both buttons shown, a message above them.
  const auto failed = WaitForPicture("install-failed.png", [](const Pixels& p) {
    return p.Count(kWindow, kLightBlue) == 0 && p.Count(kBetweenButtons, kLightGrey) == Area(kBetweenButtons) &&
           p.Count(kLaunchButton, kLightGrey) < Area(kLaunchButton) / 2 &&
           p.Count(kQuitButton, kLightGrey) < Area(kQuitButton) / 2;
  });
  ASSERT_TRUE(failed) << Log();
  EXPECT_GT(failed->first.CountDark(kMessage), 50) << "the message text";
  EXPECT_EQ(InstallerArguments(), "/VERYSILENT\n");
  EXPECT_EQ(Runs(), "installer\n") << "the silent install is not started twice";

  // The installer again, with its own interface this time.
  const Rect& window = failed->second;
  ASSERT_TRUE(Snapshot::Click(window.x + kLaunchButton.x + kLaunchButton.width / 2,
                             window.y + kLaunchButton.y + kLaunchButton.height / 2));
  // The script notes its run after it has written its arguments.
  ASSERT_TRUE(WaitFor([&] { return Runs() == "installer\ninstaller\n"; })) << Runs() << Log();
  EXPECT_EQ(InstallerArguments(), "\n") << "no arguments at all";
  EXPECT_TRUE(updater->Running());

  ASSERT_TRUE(Snapshot::Click(window.x + kQuitButton.x + kQuitButton.width / 2,
                             window.y + kQuitButton.y + kQuitButton.height / 2));
  EXPECT_EQ(updater->Wait(), 0);
  EXPECT_FALSE(ProductRelaunched());
}

}  // namespace
}  // namespace Vintrel::Updater
