// A fixture for tests of the real updater binary as a child process: a
// real server on 127.0.0.1, HOME (and so Downloads) in a fresh folder, and a
// product that records the arguments it was relaunched with. The test target
// defines UPDATER_BINARY.
#pragma once

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/Lines.h"
#include "support/Md5.h"
#include "support/ReleaseReply.h"
#include "support/Scripts.h"
#include "support/TempDir.h"
#include "support/TestServer.h"

namespace Vintrel::Updater::Testing {

namespace fs = boost::filesystem;
using Engine::Testing::ChildProcess;
using Engine::Testing::HonestRelease;
using Engine::Testing::Lines;
using Engine::Testing::Md5Hex;
using Engine::Testing::ReadFile;
using Engine::Testing::Release;
using Engine::Testing::ReleaseReply;
using Engine::Testing::Reply;
using Engine::Testing::TempDir;
using Engine::Testing::TestServer;
using Engine::Testing::WriteRecordingScript;

inline constexpr char kSku[] = "DEMO-1";

// The product's relaunch arguments: blanks, an empty one, quotes of its own.
inline const std::vector<std::string> kProductArguments = {"--opened-by", "with blank", "", "\"quoted\""};

class UpdaterRunFixture : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Downloads());
    WriteRecordingScript(Product(), 0);
    fs::permissions(Product(), fs::owner_all);
  }

  fs::path Downloads() const { return home_.Path() / "Downloads"; }
  // The updater's own folder for the product, where the installer goes.
  fs::path Folder() const { return Downloads() / "Updater" / kSku; }
  std::string Product() const { return (home_.Path() / "product").string(); }
  std::string InstallerArguments() const { return ReadFile((Folder() / "setup.run.args").string()); }
  std::string ProductArguments() const { return ReadFile(Product() + ".args"); }
  bool InstallerRan() const { return fs::exists(Folder() / "setup.run.args"); }
  bool ProductRelaunched() const { return fs::exists(Product() + ".args"); }
  std::string Output() const { return ReadFile((home_.Path() / "stdout").string()); }
  // Standard error without the log engine's banners, which a run without a
  // window writes there.
  std::string Errors() const {
    std::istringstream lines(ReadFile((home_.Path() / "stderr").string()));
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
      const bool banner = line.rfind("#### Log engine ", 0) == 0 || line.rfind("LOG - ", 0) == 0 ||
                          line.rfind("LOG FLUSH DONE ", 0) == 0;
      if (!banner) kept += line + "\n";
    }
    return kept;
  }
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
  // Forgets the version an earlier run recorded as installed, so that the
  // same release is an update again.
  void ForgetInstalledVersion() const { fs::remove_all(home_.Path() / "state" / "updater" / "installed"); }

  // Offers `installer` as release 2.0 of the product, with the MD5 of
  // `checksum_of` (the served body unless given), at `permalink` (the test
  // server's unless given).
  void Offer(Reply installer, const std::optional<std::string>& checksum_of = std::nullopt,
             const std::optional<std::string>& permalink = std::nullopt) {
    Release release = HonestRelease(kSku, permalink.value_or(server_.Url("/files/setup.run")), installer.body);
    release.checksum = Md5Hex(checksum_of.value_or(installer.body));
    release.product_id = "1";
    release.name = "Demo";
    server_.Route(std::string("/api/resources/soft/") + kSku + "/linux/latest", Reply(200, ReleaseReply(release)));
    server_.Route("/files/setup.run", std::move(installer));
  }

  using Environment = std::map<std::string, std::optional<std::string>>;

  // Starts the updater for kSku (or `sku`) on `server`, with `options`
  // before "--", logging at info level unless `changes` say otherwise.
  std::unique_ptr<ChildProcess> Start(const std::string& server, const Environment& changes = {},
                                      const std::string& sku = kSku, const std::vector<std::string>& options = {}) {
    std::vector<std::string> argv = {binary_, "--product-sku", sku, "--server", server};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("--");
    argv.push_back(Product());
    argv.insert(argv.end(), kProductArguments.begin(), kProductArguments.end());
    const std::string home = home_.Path().string();
    Environment environment = {
        {"HOME", home},
        {"XDG_STATE_HOME", home + "/state"},
        {"XDG_CONFIG_HOME", home + "/config"},
        {"XDG_DOWNLOAD_DIR", std::nullopt},
        {"UPDATER_LOG_LEVEL", "info"},
        // The test servers are reached directly unless a test says otherwise.
        {"http_proxy", std::nullopt},
        {"https_proxy", std::nullopt},
        {"HTTPS_PROXY", std::nullopt},
        {"all_proxy", std::nullopt},
        {"ALL_PROXY", std::nullopt},
    };
    for (const auto& [name, value] : changes) environment[name] = value;
    return std::make_unique<ChildProcess>(argv, environment, home + "/stdout", home + "/stderr");
  }
  std::unique_ptr<ChildProcess> Start(const Environment& changes = {}) { return Start(server_.Url(""), changes); }

  // The updater for kSku on the test server, --headless with `options`,
  // without a display.
  std::unique_ptr<ChildProcess> StartHeadless(const std::vector<std::string>& options = {}, Environment changes = {}) {
    std::vector<std::string> all = {"--headless"};
    all.insert(all.end(), options.begin(), options.end());
    changes["DISPLAY"] = std::nullopt;
    return Start(server_.Url(""), changes, kSku, all);
  }
  // The last line of Errors(), its newline included.
  std::string LastErrorLine() const {
    const std::string errors = Errors();
    const auto last = errors.rfind('\n', errors.size() - 2);
    return errors.substr(last == std::string::npos ? 0 : last + 1);
  }
  // From now on, starts a copy of the updater beside a trusted-keys file
  // holding `keys` (replacing an earlier copy and file).
  void UseUpdaterTrusting(const std::string& keys) {
    fs::create_directories(home_.Path() / "bin");
    fs::copy_file(UPDATER_BINARY, home_.Path() / "bin/updater", fs::copy_options::overwrite_existing);
    Engine::Testing::WriteFile((home_.Path() / "bin/trusted-keys").string(), keys);
    binary_ = (home_.Path() / "bin/updater").string();
  }

  TempDir home_;
  TestServer server_;
  // The updater started: the built one, or a copy beside files of its own.
  std::string binary_ = UPDATER_BINARY;
};

}  // namespace Vintrel::Updater::Testing
