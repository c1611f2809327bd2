// The demo release published as static files on Debian's nginx over HTTPS
// (a test authority trusted through SSL_CERT_FILE), and the real updater on
// the X display updating the demo product from it.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <map>
#include <memory>

#include "platform/Process.h"
#include "support/ChildProcess.h"
#include "support/CuttingProxy.h"
#include "support/Nginx.h"
#include "support/ReleaseReply.h"
#include "support/TempDir.h"
#include "support/TlsMaterial.h"

namespace Vintrel::Updater {
namespace {

namespace fs = boost::filesystem;
using Testing::CuttingProxy;
using Testing::Nginx;
using UpdateManager::Testing::ChildProcess;
using UpdateManager::Testing::HonestRelease;
using UpdateManager::Testing::ReadFile;
using UpdateManager::Testing::Release;
using UpdateManager::Testing::ReleaseReply;
using UpdateManager::Testing::TempDir;
using UpdateManager::Testing::TestCa;
using UpdateManager::Testing::TlsFiles;
using UpdateManager::Testing::WriteFile;

constexpr char kInstaller[] = "vintrel-demo-2.0-setup.sh";
constexpr char kVersion2Output[] =
    "Vintrel demo product, version 2\n"
    "Started with 2 arguments:\n"
    "  [--greeting]\n"
    "  [hello world]\n";

class EndToEndTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(UpdateManager::Platform::SpawnAndWait(std::string(UPDATER_SOURCE_DIR) + "/demo/make-release",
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
  void WriteReply(const std::string& authority, const std::string& target = std::string("/files/") + kInstaller) {
    Release release = HonestRelease("VINTREL-DEMO", "https://" + authority + target, installer_);
    release.product_id = "9001";
    release.name = "Vintrel Demo";
    release.site = "https://www.example.com/vintrel-demo";
    WriteFile(Path("www/api/resources/soft/VINTREL-DEMO/linux/latest"), ReleaseReply(release));
  }

  // Runs the updater against https://<authority>; its exit code.
  std::optional<int> RunUpdater(const std::string& authority) {
    ChildProcess updater({UPDATER_BINARY, "--product-sku", "VINTREL-DEMO", "--server", "https://" + authority, "--",
                          Product(), "--greeting", "hello world"},
                         {{"XDG_DOWNLOAD_DIR", Path("demo/downloads")},
                          {"XDG_STATE_HOME", Path("state")},
                          {"VINTREL_DEMO_DIR", Installed()},
                          {"SSL_CERT_FILE", ca_.CertificateFile()},
                          {"UPDATER_LOG_LEVEL", "info"}},
                         Path("stdout"));
    return updater.Wait(std::chrono::seconds(90));
  }
  std::string Output() const { return ReadFile(Path("stdout")); }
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

}  // namespace
}  // namespace Vintrel::Updater
