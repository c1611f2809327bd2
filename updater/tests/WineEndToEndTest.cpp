// The Windows program end to end: the real updater.exe under Wine, on the X
// display, updates a product from the reference resources server on this
// machine, over HTTP and over HTTPS with a test authority. The installer and
// the product are one small Windows program that records its arguments.
//
// The Windows build's tests run this (scripts/test-windows). They name the
// programs in WINE, UPDATER_EXE and RECORD_ARGUMENTS_EXE, and give a Wine
// prefix of the run's own in WINEPREFIX.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "XDisplay.h"
#include "support/ChildProcess.h"
#include "support/Lines.h"
#include "support/ResourcesServerProcess.h"
#include "support/TempDir.h"
#include "support/TestServer.h"
#include "support/Tinyproxy.h"
#include "support/TlsMaterial.h"
#include "fixtures/UpdaterPictures.h"
#include "support/WaitFor.h"

namespace Vintrel::Updater {
namespace {

namespace fs = boost::filesystem;
using Testing::ClickOn;
using Testing::kQuitButton;
using Testing::ShowsInstallFailed;
using Engine::Testing::ChildProcess;
using Engine::Testing::Lines;
using Engine::Testing::ReadFile;
using Engine::Testing::Reply;
using Engine::Testing::ResourcesServerProcess;
using Engine::Testing::TempDir;
using Engine::Testing::TestCa;
using Engine::Testing::TestServer;
using Engine::Testing::Tinyproxy;
using Engine::Testing::WaitFor;
using Engine::Testing::WriteFile;

constexpr char kSku[] = "WINE-DEMO";

// Blanks, an empty one, quotes of its own, a folder's trailing backslash.
const std::vector<std::string> kProductArguments = {"--opened-by", "with blank", "", "\"quoted\"",
                                                    "C:\\folder with blank\\"};

// The name a Windows program under Wine uses for a file of this machine.
std::string WindowsPath(const fs::path& path) {
  std::string text = "Z:" + fs::absolute(path).string();
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

// The user's Internet Options as Windows keeps them, in the binary value
// that WinHTTP reads, as hex for "reg add": a fixed proxy with its bypass
// list, and an automatic configuration script's address.
std::string ConnectionSettings(const std::string& proxy, const std::string& bypass, const std::string& script) {
  constexpr std::uint32_t kDirect = 1, kProxy = 2, kScript = 4;
  std::string bytes;
  const auto add = [&](std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xff);
  };
  add(0x46);
  add(0);
  add(kDirect | (proxy.empty() ? 0u : kProxy) | (script.empty() ? 0u : kScript));
  for (const std::string& text : {proxy, bypass, script}) {
    add(static_cast<std::uint32_t>(text.size()));
    bytes += text;
  }
  // What Windows writes after the script: none of it is read.
  for (int i = 0; i < 8; ++i) add(0);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char byte : bytes) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 0xf];
  }
  return hex;
}

class WineEndToEndTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"WINE", "WINEPREFIX", "UPDATER_EXE", "RECORD_ARGUMENTS_EXE"}) {
      ASSERT_FALSE(Variable(name).empty()) << name << " is not set: scripts/test-windows runs these tests";
    }
    // The prefix's one user, beside the shared "Public".
    for (const auto& entry : fs::directory_iterator(fs::path(Variable("WINEPREFIX")) / "drive_c" / "users")) {
      if (entry.path().filename() != "Public") profile_ = entry.path();
    }
    ASSERT_FALSE(profile_.empty()) << "no user profile in the Wine prefix";
    // The prefix serves every test of the run.
    fs::remove_all(Folder());
    fs::remove(Log());

    fs::create_directories(folder_.Path() / "release");
    fs::create_directories(folder_.Path() / "product");
    fs::copy_file(Variable("RECORD_ARGUMENTS_EXE"), folder_.Path() / "release" / "setup.exe");
    fs::copy_file(Variable("RECORD_ARGUMENTS_EXE"), Product());
    WriteFile(folder_ / "release/wine-demo.json",
              std::string(R"({"product_sku": ")") + kSku +
                  R"(", "product_id": "1", "platform": "windows", "name": "Wine Demo", "version": "2.0",)"
                  R"( "resources_site_link": "https://example.com/wine-demo", "installer": "setup.exe"})");
  }

  // The updater's own folder for the product, in the user's Downloads.
  fs::path Folder() const { return profile_ / "Downloads" / "Updater" / kSku; }
  fs::path Product() const { return folder_.Path() / "product" / "product.exe"; }
  std::string Log() const { return (profile_ / "AppData" / "Local" / "Updater" / "updater.log").string(); }
  std::string LogText() const { return fs::exists(Log()) ? ReadFile(Log()) : "(no log)"; }
  bool InstallerRan() const { return fs::exists(Folder() / "setup.exe.args"); }
  std::string InstallerArguments() const { return ReadFile((Folder() / "setup.exe.args").string()); }
  std::string ProductArguments() const { return ReadFile(Product().string() + ".args"); }
  bool ProductRelaunched() const { return fs::exists(Product().string() + ".args"); }

  // Serves the release over HTTPS with a certificate of `ca`, or over HTTP;
  // the server's address.
  std::string Serve(const TestCa* ca = nullptr) {
    std::vector<std::string> arguments = {"--root", folder_ / "release", "--listen", "127.0.0.1:0"};
    if (ca != nullptr) {
      const auto files = ca->IssueServerCertificate("127.0.0.1");
      arguments.insert(arguments.end(), {"--cert", files.certificate, "--key", files.key});
    }
    server_ = std::make_unique<ResourcesServerProcess>(RESOURCES_SERVER_BINARY, arguments);
    if (!server_->Port()) {
      ADD_FAILURE() << "the resources server did not start: " << server_->Errors();
      return "";
    }
    return std::string(ca != nullptr ? "https" : "http") + "://127.0.0.1:" + std::to_string(*server_->Port());
  }

  // Starts updater.exe for the product on `server`; the installer ends with
  // `installer_exit_codes`, one per run ("1618,0").
  std::unique_ptr<ChildProcess> Start(const std::string& server, const std::string& installer_exit_codes,
                                      const std::optional<std::string>& trusted_ca = std::nullopt) {
    // Every run updates from the start: the version an earlier run recorded
    // as installed would make the same release up to date.
    fs::remove_all(profile_ / "AppData" / "Local" / "Updater" / "installed");
    std::vector<std::string> argv = {Variable("WINE"), Variable("UPDATER_EXE"), "--product-sku", kSku, "--server",
                                     server,           "--wait-pid",            "0",
                                     "--",             WindowsPath(Product())};
    argv.insert(argv.end(), kProductArguments.begin(), kProductArguments.end());
    std::map<std::string, std::optional<std::string>> environment = {
        {"RECORD_EXIT_CODE", installer_exit_codes},
        {"UPDATER_LOG_LEVEL", "info"},
        {"SSL_CERT_FILE", std::nullopt},
        // The system's proxy settings apply only where no variable names one.
        {"http_proxy", std::nullopt},
        {"https_proxy", std::nullopt},
        {"HTTPS_PROXY", std::nullopt},
        {"all_proxy", std::nullopt},
        {"ALL_PROXY", std::nullopt},
        // UTF-8 for Unix names, and a Western ANSI code page (1252) for the
        // Windows programs.
        {"LANG", "C.UTF-8"},
    };
    if (trusted_ca) environment["SSL_CERT_FILE"] = WindowsPath(*trusted_ca);
    return std::make_unique<ChildProcess>(argv, environment, folder_ / "stdout", folder_ / "stderr");
  }

  TempDir folder_;
  fs::path profile_;
  std::unique_ptr<ResourcesServerProcess> server_;
};

TEST_F(WineEndToEndTest, UpdatesOverHttpAndOverHttpsAndRelaunchesTheProduct) {
  fs::create_directories(folder_.Path() / "ca");
  const TestCa ca(folder_ / "ca", "wine-test-ca");
  for (const bool tls : {false, true}) {
    const std::string scheme = tls ? "https" : "http";
    fs::remove_all(Folder());
    fs::remove(Product().string() + ".args");
    fs::remove(Product().string() + ".result");
    const std::string server = Serve(tls ? &ca : nullptr);
    ASSERT_FALSE(server.empty());
    auto updater = Start(server, "0", tls ? std::optional<std::string>(ca.CertificateFile()) : std::nullopt);

    // The relaunch replaces the updater's process with the product's.
    EXPECT_EQ(updater->Wait(std::chrono::seconds(120)), 0) << scheme << "\n" << LogText();
    ASSERT_TRUE(WaitFor([&] { return ProductRelaunched(); })) << scheme << "\n" << LogText();
    EXPECT_EQ(InstallerArguments(), "/VERYSILENT\n") << scheme;
    EXPECT_EQ(ProductArguments(), Lines(kProductArguments)) << scheme;
    EXPECT_FALSE(fs::exists(Folder() / "setup.exe")) << scheme << ": a succeeded installer is removed";
    EXPECT_EQ(ReadFile(Product().string() + ".result"), "updated") << scheme;
    EXPECT_FALSE(fs::exists(Folder() / "setup.exe.result")) << scheme << ": the installer is not told";
    const std::string log = LogText();
    EXPECT_NE(log.find("server '" + server + "'"), std::string::npos) << log;
    EXPECT_NE(log.find("HttpDownload Start " + server + "/files/setup.exe"), std::string::npos) << log;
    EXPECT_NE(log.find("Install of product 'soft/WINE-DEMO' succeeded"), std::string::npos) << log;
  }
}

TEST_F(WineEndToEndTest, AFailedSilentInstallShowsInstallFailedAndQuitEndsTheProcess) {
  Snapshot::XDisplay display;
  const std::string server = Serve();
  ASSERT_FALSE(server.empty());
  auto updater = Start(server, "3");

  const auto failed = Testing::WaitForPicture(display, std::string(UPDATER_ARTIFACTS_DIR) + "/wine-install-failed.png",
                                              ShowsInstallFailed);
  ASSERT_TRUE(failed) << LogText();
  EXPECT_EQ(InstallerArguments(), "/VERYSILENT\n");
  EXPECT_NE(LogText().find("ended with exit code 3"), std::string::npos) << LogText();

  // Under Wine a click can reach the window before it takes input (seen
  // once in many runs): a Quit that has not ended the process within a few
  // seconds is clicked again; a second click on Quit changes nothing else.
  std::optional<int> code;
  for (int click = 0; click < 6 && !code; ++click) {
    ASSERT_TRUE(ClickOn(failed->second, kQuitButton));
    code = updater->Wait(std::chrono::seconds(5));
  }
  EXPECT_EQ(code, 0) << LogText();
  EXPECT_FALSE(ProductRelaunched());
  EXPECT_TRUE(fs::exists(Folder() / "setup.exe")) << "kept for a manual install";
}

// What the installer's exit code says decides the end: installed with a
// restart to come, another installation in progress (waited for), cancelled.
TEST_F(WineEndToEndTest, TheInstallersExitCodeDecidesTheEnd) {
  const std::string server = Serve();
  ASSERT_FALSE(server.empty());
  const auto runs = [&] {
    const fs::path file = Folder() / "setup.exe.runs";
    return fs::exists(file) ? ReadFile(file.string()) : "";
  };
  const struct {
    std::string codes;
    std::string logged;
    std::string runs;
  } relaunched[] = {
      {"3010", "a restart of the computer completes the update", "run\n"},
      {"1618,0", "Another installation is in progress: trying again in 5 s", "run\nrun\n"},
  };
  for (const auto& c : relaunched) {
    fs::remove_all(Folder());
    fs::remove(Product().string() + ".args");
    auto updater = Start(server, c.codes);
    EXPECT_EQ(updater->Wait(std::chrono::seconds(120)), 0) << c.codes << "\n" << LogText();
    ASSERT_TRUE(WaitFor([&] { return ProductRelaunched(); })) << c.codes << "\n" << LogText();
    EXPECT_EQ(runs(), c.runs) << c.codes;
    EXPECT_NE(LogText().find(c.logged), std::string::npos) << c.codes << "\n" << LogText();
  }

  fs::remove_all(Folder());
  fs::remove(Product().string() + ".args");
  Snapshot::XDisplay display;
  auto updater = Start(server, "1602");
  const auto cancelled = Testing::WaitForPicture(
      display, std::string(UPDATER_ARTIFACTS_DIR) + "/wine-install-cancelled.png", ShowsInstallFailed);
  ASSERT_TRUE(cancelled) << LogText();
  EXPECT_NE(LogText().find("ended with exit code 1602: cancelled by the user"), std::string::npos) << LogText();
  ASSERT_TRUE(ClickOn(cancelled->second, kQuitButton));
  EXPECT_EQ(updater->Wait(std::chrono::seconds(30)), 0) << LogText();
  EXPECT_FALSE(ProductRelaunched());
  EXPECT_EQ(runs(), "run\n");
}

// A program deeper than the old 260-character path limit still knows its
// own folder, and so reads the trusted-keys file beside it (here a bad one,
// which ends the run before anything is asked of a server).
TEST_F(WineEndToEndTest, AnUpdaterPastThePathLimitFindsTheFileBesideIt) {
  fs::path folder = folder_.Path();
  for (int i = 0; i < 12; ++i) folder /= "folder-with-a-long-name-" + std::to_string(i);
  ASSERT_GT(WindowsPath(folder).size(), 300u);
  fs::create_directories(folder);
  fs::copy_file(Variable("UPDATER_EXE"), folder / "updater.exe");
  WriteFile((folder / "trusted-keys").string(), "not a key\n");
  ChildProcess updater({Variable("WINE"), (folder / "updater.exe").string(), "--product-sku", kSku, "--check",
                        "--server", "127.0.0.1:9"},
                       {}, folder_ / "stdout", folder_ / "stderr");
  EXPECT_EQ(updater.Wait(std::chrono::seconds(60)), 1);
  const std::string errors = ReadFile(folder_ / "stderr");
  EXPECT_NE(errors.find("updater: " + WindowsPath(folder / "trusted-keys") + ", line 1: not a public key"),
            std::string::npos)
      << errors;
}

// A Windows Installer package, built here by wixl (which finds the payload
// beside its source), is installed by the system's msiexec without a
// window, then the product is relaunched.
TEST_F(WineEndToEndTest, AnMsiPackageIsInstalledThroughMsiexec) {
  const fs::path payload = folder_.Path() / "payload.txt";
  WriteFile(payload.string(), "installed by the package\n");
  const fs::path source = folder_.Path() / "product.wxs";
  WriteFile(source.string(),
            R"(<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name="Vintrel Wine Demo" Language="1033" Version="2.0.0" Manufacturer="Vintrel"
           UpgradeCode="6a1d2a2e-3b8c-4c39-9f58-0d7f2b1b7a11">
    <Package InstallerVersion="200" Compressed="yes" InstallScope="perMachine"/>
    <Media Id="1" Cabinet="product.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="ProgramFiles64Folder">
        <Directory Id="INSTALLDIR" Name="VintrelWineDemo">
          <Component Id="Payload" Guid="0b5c1f4e-8e7d-4a43-9f3c-2d6b8a1c9e21" Win64="yes">
            <File Id="PayloadFile" Name="payload.txt" Source="payload.txt" KeyPath="yes"/>
          </Component>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="Main" Level="1"><ComponentRef Id="Payload"/></Feature>
  </Product>
</Wix>
)");
  ChildProcess wixl({"/usr/bin/wixl", "-a", "x64", "-o", (folder_.Path() / "release" / "setup.msi").string(),
                     source.string()},
                    {}, folder_ / "wixl.out", folder_ / "wixl.err");
  ASSERT_EQ(wixl.Wait(), 0) << ReadFile(folder_ / "wixl.err");
  WriteFile(folder_ / "release/wine-demo.json",
            std::string(R"({"product_sku": ")") + kSku +
                R"(", "product_id": "1", "platform": "windows", "name": "Wine Demo", "version": "2.0",)"
                R"( "resources_site_link": "https://example.com/wine-demo", "installer": "setup.msi"})");
  const fs::path installed = fs::path(Variable("WINEPREFIX")) / "drive_c" / "Program Files" / "VintrelWineDemo" /
                             "payload.txt";
  fs::remove(installed);

  const std::string server = Serve();
  ASSERT_FALSE(server.empty());
  auto updater = Start(server, "0");
  EXPECT_EQ(updater->Wait(std::chrono::seconds(120)), 0) << LogText();
  ASSERT_TRUE(WaitFor([&] { return ProductRelaunched(); })) << LogText();
  ASSERT_TRUE(fs::exists(installed)) << LogText();
  EXPECT_EQ(ReadFile(installed.string()), "installed by the package\n");
  EXPECT_NE(LogText().find("msiexec.exe"), std::string::npos) << LogText();
}

// An authority in the system's "ROOT" store is trusted beside the built-in
// ones (SSL_CERT_FILE unset): a server certified by another is refused at
// start, one certified by the authority in the store is updated from.
TEST_F(WineEndToEndTest, AnAuthorityInTheSystemStoreIsTrusted) {
  ASSERT_FALSE(Variable("ADD_ROOT_AUTHORITY_EXE").empty()) << "scripts/test-windows runs these tests";
  fs::create_directories(folder_.Path() / "ca");
  const TestCa stranger(folder_ / "ca", "wine-stranger-ca");
  const TestCa company(folder_ / "ca", "wine-company-ca");
  ChildProcess add({Variable("WINE"), Variable("ADD_ROOT_AUTHORITY_EXE"), WindowsPath(company.CertificateFile())}, {},
                   folder_ / "add.out", folder_ / "add.err");
  ASSERT_EQ(add.Wait(), 0);

  auto refused = Start(Serve(&stranger), "0");
  EXPECT_EQ(refused->Wait(std::chrono::seconds(120)), 1) << LogText();
  EXPECT_FALSE(InstallerRan());
  EXPECT_NE(ReadFile(folder_ / "stderr").find("failed the certificate check"), std::string::npos)
      << ReadFile(folder_ / "stderr");

  auto trusted = Start(Serve(&company), "0");
  EXPECT_EQ(trusted->Wait(std::chrono::seconds(120)), 0) << LogText();
  ASSERT_TRUE(WaitFor([&] { return ProductRelaunched(); })) << LogText();
  EXPECT_TRUE(std::regex_search(LogText(), std::regex("built-in authorities trusted, and [0-9]+ of the system's")))
      << LogText();
}

// Without a proxy variable, the proxy of the user's Internet Options is
// used: a fixed one and its bypass list, and one that a configuration script
// names.
TEST_F(WineEndToEndTest, TheSystemsProxySettingsAreFollowed) {
  const auto set_connection = [&](const std::string& settings) {
    const std::string key = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
    std::vector<std::string> argv = {Variable("WINE"), "reg", "delete", key, "/v", "DefaultConnectionSettings", "/f"};
    if (!settings.empty()) {
      argv = {Variable("WINE"), "reg", "add", key, "/v", "DefaultConnectionSettings", "/t", "REG_BINARY", "/d",
              settings,         "/f"};
    }
    ChildProcess reg(argv, {}, folder_ / "reg.out", folder_ / "reg.err");
    return reg.Wait() == 0;
  };
  // The prefix serves the other tests too: they find no settings.
  struct Restore {
    std::function<bool(const std::string&)> set;
    ~Restore() { set(""); }
  } restore{set_connection};
  Tinyproxy proxy((folder_.Path() / "proxy").string());
  const std::string via = "127.0.0.1:" + std::to_string(proxy.Port());
  const std::string server = Serve();
  ASSERT_FALSE(server.empty());
  TestServer scripts;
  scripts.Route("/proxy.pac", Reply(200, "function FindProxyForURL(url, host) { return \"PROXY " + via + "\"; }\n"));

  const struct {
    std::string name;
    std::string settings;
    bool proxied;
  } cases[] = {
      {"fixed", ConnectionSettings(via, "", ""), true},
      {"bypassed", ConnectionSettings(via, "*.example.com;127.0.0.*", ""), false},
      {"script", ConnectionSettings("", "", scripts.Url("/proxy.pac")), true},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(set_connection(c.settings)) << c.name;
    fs::remove_all(Folder());
    fs::remove(Product().string() + ".args");
    const std::string before = proxy.Requests();
    auto updater = Start(server, "0");
    EXPECT_EQ(updater->Wait(std::chrono::seconds(120)), 0) << c.name << "\n" << LogText();
    ASSERT_TRUE(WaitFor([&] { return ProductRelaunched(); })) << c.name << "\n" << LogText();
    const std::string asked = proxy.Requests().substr(before.size());
    if (c.proxied) {
      EXPECT_NE(asked.find("GET " + server + "/api/resources/"), std::string::npos) << c.name << "\n" << asked;
      EXPECT_NE(asked.find("GET " + server + "/files/setup.exe"), std::string::npos) << c.name << "\n" << asked;
    } else {
      EXPECT_EQ(asked, "") << c.name;
    }
  }
  EXPECT_NE(LogText().find("through the proxy " + via + " (from the system's proxy settings)"), std::string::npos)
      << LogText();
}

// A user whose Downloads folder is named outside the ANSI code page
// (Cyrillic and Chinese on a Western system): the installer is downloaded
// there, verified, run, and the product relaunched.
TEST_F(WineEndToEndTest, ADownloadsFolderNamedOutsideTheAnsiCodePageWorks) {
  const std::string name = "Загрузки 下载";
  const auto set_downloads = [&](const std::string& folder) {
    ChildProcess reg({Variable("WINE"), "reg", "add",
                      "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders", "/v",
                      "{374DE290-123F-4565-9164-39C4925E467B}", "/t", "REG_EXPAND_SZ", "/d", folder, "/f"},
                     {{"LANG", "C.UTF-8"}}, folder_ / "reg.out", folder_ / "reg.err");
    return reg.Wait() == 0;
  };
  // The prefix serves the other tests too: their Downloads folder comes back.
  struct Restore {
    std::function<bool(const std::string&)> set;
    ~Restore() { set("%USERPROFILE%\\Downloads"); }
  } restore{set_downloads};
  ASSERT_TRUE(set_downloads("%USERPROFILE%\\" + name));
  const fs::path folder = profile_ / name / "Updater" / kSku;
  fs::remove_all(profile_ / name);
  fs::create_directories(profile_ / name);

  const std::string server = Serve();
  ASSERT_FALSE(server.empty());
  auto updater = Start(server, "0");
  EXPECT_EQ(updater->Wait(std::chrono::seconds(120)), 0) << LogText();
  ASSERT_TRUE(WaitFor([&] { return ProductRelaunched(); })) << LogText();
  EXPECT_EQ(ReadFile((folder / "setup.exe.args").string()), "/VERYSILENT\n") << LogText();
  EXPECT_NE(LogText().find("Install of product 'soft/WINE-DEMO' succeeded"), std::string::npos) << LogText();
}

}  // namespace
}  // namespace Vintrel::Updater
