// The demo release published as static files on Debian's nginx over HTTPS
// (a test authority trusted through SSL_CERT_FILE), and the real updater on
// the X display updating the demo product from it.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <vector>

#include "platform/Process.h"
#include "support/ChildProcess.h"
#include "fixtures/CuttingProxy.h"
#include "support/Md5.h"
#include "support/Nginx.h"
#include "support/ReleaseReply.h"
#include "support/SwiftStore.h"
#include "support/TempDir.h"
#include "support/TlsMaterial.h"

namespace Vintrel::Updater {
namespace {

namespace fs = boost::filesystem;
using Testing::CuttingProxy;
using Engine::Testing::ChildProcess;
using Engine::Testing::HonestRelease;
using Engine::Testing::Nginx;
using Engine::Testing::ReadFile;
using Engine::Testing::Release;
using Engine::Testing::ReleaseReply;
using Engine::Testing::SwiftStore;
using Engine::Testing::TempDir;
using Engine::Testing::TestCa;
using Engine::Testing::TlsFiles;
using Engine::Testing::WriteFile;

constexpr char kInstaller[] = "vintrel-demo-2.0-setup.sh";
constexpr char kVersion2Output[] =
    "Vintrel demo product, version 2\n"
    "Started with 2 arguments:\n"
    "  [--greeting]\n"
    "  [hello world]\n";

class EndToEndTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Engine::Platform::SpawnAndWait(std::string(UPDATER_SOURCE_DIR) + "/demo/make-release",
                                                    {Path("demo"), "setup"}),
              0);
    fs::create_directories(Path("www/files"));
    fs::create_directories(Path("www/api/resources/soft/VINTREL-DEMO/linux"));
    Publish(ReadFile(Path("demo/feed/") + kInstaller));
  }

  std::string Path(const std::string& relative) const { return (folder_.Path() / relative).string(); }
  std::string Installed() const { return Path("demo/downloads/Updater/VINTREL-DEMO/vintrel-demo"); }
  std::string Product() const { return Installed() + "/demo-product"; }
  // The updater's own folder for the product.
  std::string Folder() const { return Path("demo/downloads/Updater/VINTREL-DEMO/"); }

  void Publish(const std::string& installer, const std::string& name = kInstaller) {
    installer_ = installer;
    WriteFile(Path("www/files/") + name, installer);
  }
  // The resources reply, with the installer to be downloaded from `authority`
  // at `target`.
  void WriteReply(const std::string& authority, const std::string& target = std::string("/files/") + kInstaller,
                  const std::string& channel = "latest") {
    Release release = HonestRelease("VINTREL-DEMO", "https://" + authority + target, installer_);
    release.product_id = "9001";
    release.name = "Vintrel Demo";
    release.site = "https://www.example.com/vintrel-demo";
    WriteFile(Path("www/api/resources/soft/VINTREL-DEMO/linux/") + channel, ReleaseReply(release));
  }

  // Runs the updater (`binary`, the build's unless given) against
  // https://<authority>, with `options`; its exit code.
  std::optional<int> RunUpdater(const std::string& authority, const std::string& binary = UPDATER_BINARY,
                                const std::vector<std::string>& options = {}) {
    return RunUpdaterAt("https://" + authority, binary, options);
  }
  std::optional<int> RunUpdaterAt(const std::string& server, const std::string& binary = UPDATER_BINARY,
                                  const std::vector<std::string>& options = {}) {
    std::vector<std::string> argv = {binary, "--product-sku", "VINTREL-DEMO", "--server", server, "--wait-pid", "0"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"--", Product(), "--greeting", "hello world"});
    ChildProcess updater(argv,
                         {{"XDG_DOWNLOAD_DIR", Path("demo/downloads")},
                          {"XDG_STATE_HOME", Path("state")},
                          {"VINTREL_DEMO_DIR", Installed()},
                          {"SSL_CERT_FILE", ca_.CertificateFile()},
                          {"UPDATER_LOG_LEVEL", "info"}},
                         Path("stdout"), Path("stderr"));
    return updater.Wait(std::chrono::seconds(90));
  }
  std::string Output() const { return ReadFile(Path("stdout")); }
  std::string Errors() const { return ReadFile(Path("stderr")); }
  std::string Log() const { return ReadFile(Path("state/updater/updater.log")); }

  TempDir folder_;
  TestCa ca_{folder_.Path().string(), "Updater Test CA"};
  TlsFiles tls_ = ca_.IssueServerCertificate("127.0.0.1");
  std::string installer_;
};

TEST_F(EndToEndTest, UpdatesTheDemoProductFromStaticFilesOnNginx) {
  Nginx nginx(Path("nginx"), Path("www"), tls_);
  const std::string authority = "127.0.0.1:" + std::to_string(nginx.Port());
  WriteReply(authority);

  ASSERT_EQ(RunUpdater(authority), 0) << Log() << nginx.ErrorLog();
  EXPECT_NE(Output().find(kVersion2Output), std::string::npos) << Output();
  EXPECT_NE(ReadFile(Product()).find("version 2"), std::string::npos);
  EXPECT_FALSE(fs::exists(Folder() + kInstaller));
  EXPECT_FALSE(fs::exists(Folder() + kInstaller + ".confirm"));

  const std::string access = nginx.AccessLog();
  EXPECT_NE(access.find("GET /api/resources/soft/VINTREL-DEMO/linux/latest HTTP/1.1 200 "), std::string::npos)
      << access;
  EXPECT_NE(access.find(std::string("GET /files/") + kInstaller + " HTTP/1.1 200 " + std::to_string(installer_.size())),
            std::string::npos)
      << access;
}

// A beta channel in the same tree: the default run asks the stable reply,
// which has nothing yet; --channel beta installs the beta reply's release.
TEST_F(EndToEndTest, ABetaChannelIsServedBesideStable) {
  Nginx nginx(Path("nginx"), Path("www"), tls_);
  const std::string authority = "127.0.0.1:" + std::to_string(nginx.Port());
  WriteFile(Path("www/api/resources/soft/VINTREL-DEMO/linux/latest"), R"({"resources": []})");
  WriteReply(authority, std::string("/files/") + kInstaller, "beta");

  EXPECT_EQ(RunUpdater(authority), 1) << Log();
  EXPECT_EQ(ReadFile(Product()).find("version 2"), std::string::npos) << "stable offers nothing yet";
  ASSERT_EQ(RunUpdater(authority, UPDATER_BINARY, {"--channel", "beta"}), 0) << Log() << nginx.ErrorLog();
  EXPECT_NE(Output().find(kVersion2Output), std::string::npos) << Output();
  const std::string access = nginx.AccessLog();
  EXPECT_NE(access.find("GET /api/resources/soft/VINTREL-DEMO/linux/latest HTTP/1.1 200 "), std::string::npos)
      << access;
  EXPECT_NE(access.find("GET /api/resources/soft/VINTREL-DEMO/linux/beta HTTP/1.1 200 "), std::string::npos)
      << access;
}

TEST_F(EndToEndTest, ResumesACutDownloadThroughNginxWithARangeRequest) {
  // The demo installer, made large, and keeping a copy of itself as it ran.
  std::string installer = ReadFile(Path("demo/feed/") + kInstaller);
  installer.insert(installer.find('\n') + 1, "cp \"$0\" \"$VINTREL_DEMO_DIR/installer-as-run\"\n");
  for (int line = 0; installer.size() < (2u << 20); ++line) installer += "# padding line " + std::to_string(line) + "\n";
  Publish(installer);

  Nginx nginx(Path("nginx"), Path("www"), tls_);
  CuttingProxy proxy(nginx.Port(), 512 * 1024);
  const std::string authority = "127.0.0.1:" + std::to_string(proxy.Port());
  WriteReply(authority);

  ASSERT_EQ(RunUpdater(authority), 0) << Log() << nginx.ErrorLog();
  EXPECT_EQ(proxy.Cuts(), 1);
  EXPECT_NE(Output().find(kVersion2Output), std::string::npos) << Output();
  EXPECT_TRUE(ReadFile(Installed() + "/installer-as-run") == installer)
      << "the installer that ran is byte-identical to the one published";

  // The second request asked for the rest only.
  const std::string access = nginx.AccessLog();
  EXPECT_NE(access.find(std::string("GET /files/") + kInstaller + " HTTP/1.1 206 "), std::string::npos) << access;
  EXPECT_NE(access.find("\"bytes="), std::string::npos) << access;
}

TEST_F(EndToEndTest, APermalinkReachesNginxWithItsEscapesAsWritten) {
  // A file name with blanks, and a query signed the way CDNs sign them.
  Publish(ReadFile(Path("demo/feed/") + kInstaller), "Vintrel Demo Setup.sh");
  Nginx nginx(Path("nginx"), Path("www"), tls_);
  const std::string authority = "127.0.0.1:" + std::to_string(nginx.Port());
  const std::string target = "/files/Vintrel%20Demo%20Setup.sh?sig=a%2Fb%3D&expires=1";
  WriteReply(authority, target);

  ASSERT_EQ(RunUpdater(authority), 0) << Log() << nginx.AccessLog();
  EXPECT_NE(Output().find(kVersion2Output), std::string::npos) << Output();
  const std::string access = nginx.AccessLog();
  EXPECT_NE(access.find("GET " + target + " HTTP/1.1 200 " + std::to_string(installer_.size())), std::string::npos)
      << access;
}

// A release signed with updater-release and published as its static tree.
// An updater that trusts the key (in trusted-keys beside it) installs it, and
// refuses the same tree once one byte of the installer has changed, even with
// the size and checksum of the reply made to match.
TEST_F(EndToEndTest, InstallsASignedStaticTreeAndRefusesItWithOneByteChanged) {
  const auto release = [&](const std::vector<std::string>& arguments) {
    ChildProcess tool(arguments, {}, Path("release.out"), Path("release.err"));
    EXPECT_EQ(tool.Wait(), 0) << ReadFile(Path("release.err"));
    return ReadFile(Path("release.out"));
  };
  const std::string public_key = release({UPDATER_RELEASE_BINARY, "keygen", Path("publisher.pem")});
  fs::create_directories(Path("bin"));
  fs::copy_file(UPDATER_BINARY, Path("bin/updater"));
  WriteFile(Path("bin/trusted-keys"), "# the demo publisher\n" + public_key);

  Nginx nginx(Path("nginx"), Path("signed"), tls_);
  const std::string authority = "127.0.0.1:" + std::to_string(nginx.Port());
  release({UPDATER_RELEASE_BINARY, "static", "--key", Path("publisher.pem"), "--sku", "VINTREL-DEMO", "--version", "2.0",
           "--name", "Vintrel Demo", "--link", "https://www.example.com/vintrel-demo", "--product-id", "9001",
           "--base-url", "https://" + authority, "--out", Path("signed"), Path("demo/feed/") + kInstaller});

  const std::string reply_file = Path("signed/api/resources/soft/VINTREL-DEMO/linux/latest");
  const std::string signed_reply = ReadFile(reply_file);
  const std::string installer_file = Path("signed/files/") + kInstaller;
  const std::string signed_installer = ReadFile(installer_file);

  // Changed: one byte of the installer, and the reply's checksum with it.
  std::string changed = signed_installer;
  changed[changed.size() - 2] ^= 0x01;
  std::string changed_reply = signed_reply;
  const std::string md5 = Engine::Testing::Md5Hex(signed_installer);
  changed_reply.replace(changed_reply.find(md5), md5.size(), Engine::Testing::Md5Hex(changed));
  WriteFile(installer_file, changed);
  WriteFile(reply_file, changed_reply);
  EXPECT_EQ(RunUpdater(authority, Path("bin/updater")), 0) << Log() << nginx.ErrorLog();
  EXPECT_EQ(Output().find(kVersion2Output), std::string::npos) << "relaunched after a refusal: " << Output();
  EXPECT_EQ(ReadFile(Product()).find("version 2"), std::string::npos) << "the changed installer ran";
  EXPECT_NE(Log().find("Refusing the release in "), std::string::npos) << Log();
  EXPECT_NE(Log().find(": the file's SHA-256 is "), std::string::npos) << Log();
  EXPECT_FALSE(fs::exists(Folder() + kInstaller)) << "the refused file is kept";

  // As signed: installed, with no word of an unchecked release.
  WriteFile(installer_file, signed_installer);
  WriteFile(reply_file, signed_reply);
  fs::remove_all(Path("state"));
  ASSERT_EQ(RunUpdater(authority, Path("bin/updater")), 0) << Log() << nginx.ErrorLog();
  EXPECT_NE(Output().find(kVersion2Output), std::string::npos) << Output();
  EXPECT_NE(ReadFile(Product()).find("version 2"), std::string::npos);
  EXPECT_EQ(Log().find("No trusted publisher key"), std::string::npos) << Log();
}

// A signed tree published into object storage (Swift's S3 layer, which
// checks the signatures of the release tool's requests), and the updater
// installing from the bucket's public origin named by a base URL with a
// path. The installer's download is cut once and resumed with a range
// request.
TEST_F(EndToEndTest, InstallsFromABucketThroughABaseUrlWithAPathAndResumesACut) {
  std::string installer = ReadFile(Path("demo/feed/") + kInstaller);
  installer.insert(installer.find('\n') + 1, "cp \"$0\" \"$VINTREL_DEMO_DIR/installer-as-run\"\n");
  for (int line = 0; installer.size() < (2u << 20); ++line)
    installer += "# padding line " + std::to_string(line) + "\n";
  WriteFile(Path("release/") + kInstaller, installer);

  const auto release = [&](const std::vector<std::string>& arguments,
                           const std::map<std::string, std::optional<std::string>>& environment = {}) {
    std::vector<std::string> argv = {UPDATER_RELEASE_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildProcess tool(argv, environment, Path("release.out"), Path("release.err"));
    EXPECT_EQ(tool.Wait(), 0) << ReadFile(Path("release.err"));
    return ReadFile(Path("release.out"));
  };
  fs::create_directories(Path("bin"));
  fs::copy_file(UPDATER_BINARY, Path("bin/updater"));
  WriteFile(Path("bin/trusted-keys"), release({"keygen", Path("publisher.pem")}));

  SwiftStore store(Path("swift"), "releases");
  CuttingProxy proxy(store.PublicPort(), 512 * 1024);
  const std::string base = "http://127.0.0.1:" + std::to_string(proxy.Port()) + store.BucketPath() + "/updates";
  release({"static", "--key", Path("publisher.pem"), "--sku", "VINTREL-DEMO", "--version", "2.0", "--name",
           "Vintrel Demo", "--link", "https://www.example.com/vintrel-demo", "--product-id", "9001", "--base-url", base,
           "--out", Path("tree"), Path("release/") + kInstaller});
  release({"publish", Path("tree"), "s3://releases/updates", "--endpoint", store.Endpoint()},
          {{"AWS_ACCESS_KEY_ID", SwiftStore::kAccessKey},
           {"AWS_SECRET_ACCESS_KEY", SwiftStore::kSecretKey},
           {"AWS_SESSION_TOKEN", std::nullopt},
           {"AWS_REGION", std::nullopt},
           {"AWS_DEFAULT_REGION", std::nullopt}});

  ASSERT_EQ(RunUpdaterAt(base + "/", Path("bin/updater")), 0) << Log() << store.Output();
  EXPECT_NE(Output().find(kVersion2Output), std::string::npos) << Output();
  EXPECT_TRUE(ReadFile(Installed() + "/installer-as-run") == installer)
      << "the installer that ran is byte-identical to the one published";
  EXPECT_EQ(proxy.Cuts(), 1);
  // The rest came in answer to a range request.
  const std::regex resumed("Bytes [1-9][0-9]* to " + std::to_string(installer.size()) + " of [^\n]* came from " + base +
                           "/files/");
  EXPECT_TRUE(std::regex_search(Log(), resumed)) << Log();
}

// A trusted-keys file that cannot be read ends the run at once: never a
// fallback to installing unsigned releases.
TEST_F(EndToEndTest, AnUnreadableTrustedKeysFileEndsTheRunWithExitCode1) {
  fs::create_directories(Path("bin"));
  fs::copy_file(UPDATER_BINARY, Path("bin/updater"));
  WriteFile(Path("bin/trusted-keys"), "# a key cut short\nC6SI+FOaeAxqcELWwfyoTZjhROU75evBZbqm7Wsh\n");
  EXPECT_EQ(RunUpdater("127.0.0.1:1", Path("bin/updater")), 1);
  EXPECT_NE(Errors().find("updater: " + Path("bin/trusted-keys") + ", line 2: not a public key"), std::string::npos)
      << Errors();
  EXPECT_NE(Log().find("| init            | error  | Cannot start: " + Path("bin/trusted-keys") + ", line 2: "),
            std::string::npos)
      << Log();
}

// With no key trusted, the run says so once.
TEST_F(EndToEndTest, WithoutATrustedKeyTheLogSaysReleasesAreCheckedByChecksumOnly) {
  Nginx nginx(Path("nginx"), Path("www"), tls_);
  const std::string authority = "127.0.0.1:" + std::to_string(nginx.Port());
  WriteReply(authority);
  ASSERT_EQ(RunUpdater(authority), 0) << Log();
  const std::string log = Log();
  const std::string warning = "| init            | warning | No trusted publisher key: releases are checked by checksum only\n";
  ASSERT_NE(log.find(warning), std::string::npos) << log;
  EXPECT_EQ(log.find(warning, log.find(warning) + 1), std::string::npos) << "logged more than once";
}

}  // namespace
}  // namespace Vintrel::Updater
