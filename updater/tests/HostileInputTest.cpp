// The real updater binary, headless, against hostile servers and hostile
// local states: each run ends within its bounds, runs nothing that was not
// verified, and leaves nothing behind where it should not.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>

#include "download/ReleaseSignature.h"
#include "support/OpensslKey.h"
#include "support/RawServer.h"
#include "support/Sha256.h"
#include "fixtures/UpdaterRunFixture.h"

namespace Vintrel::Updater {
namespace {

using namespace Testing;
using Engine::Testing::RawServer;
using Engine::Testing::WriteFile;

using HostileInputTest = UpdaterRunFixture;

// Another product's genuine release, offered as this product's by its id,
// carries a signature that cannot move to this product.
TEST_F(HostileInputTest, AnotherProductsSignedReleaseIsRefused) {
  const Engine::Testing::OpensslKey publisher(home_.Path().string(), "publisher");
  UseUpdaterTrusting(publisher.PublicBase64() + "\n");

  const std::string installer = InstallerScript(0);
  Release release = HonestRelease("OTHER-PRODUCT", server_.Url("/files/setup.run"), installer);
  release.product_id = kSku;
  release.sha256 = Engine::Testing::Sha256Hex(installer);
  release.signature = publisher.Sign(Engine::ReleaseClaim{
      "OTHER-PRODUCT", release.version, static_cast<std::int64_t>(installer.size()), release.sha256, "", std::nullopt});
  server_.Route(std::string("/api/resources/soft/") + kSku + "/linux/latest", Reply(200, ReleaseReply(release)));
  server_.Route("/files/setup.run", Reply(200, installer));

  auto updater = StartHeadless();
  EXPECT_EQ(updater->Wait(), 2) << Errors() << Log();
  EXPECT_EQ(LastErrorLine(), "Update failed: The release is not signed by its publisher.\n");
  EXPECT_NE(Log().find("its signature does not verify under any trusted publisher key"), std::string::npos) << Log();
  EXPECT_FALSE(InstallerRan());
  EXPECT_FALSE(ProductRelaunched());
}

// The release's installer arguments replace "/VERYSILENT"; when releases
// must be signed, arguments that the signature does not cover refuse the
// release (they could hand a package anything to run).
TEST_F(HostileInputTest, InstallerArgumentsAreUsedOnlyWhereNoSignatureIsRequired) {
  const std::string installer = InstallerScript(0);
  const auto offer = [&](const std::string& signature) {
    Release release = HonestRelease(kSku, server_.Url("/files/setup.run"), installer);
    release.product_id = "1";
    release.sha256 = Engine::Testing::Sha256Hex(installer);
    release.signature = signature;
    release.silent_arguments = "/S /D=here";
    server_.Route(std::string("/api/resources/soft/") + kSku + "/linux/latest", Reply(200, ReleaseReply(release)));
    server_.Route("/files/setup.run", Reply(200, installer));
  };
  offer("");
  auto unsigned_run = StartHeadless();
  EXPECT_EQ(unsigned_run->Wait(), 0) << Errors() << Log();
  EXPECT_EQ(InstallerArguments(), "/S\n/D=here\n");

  fs::remove(Product() + ".args");
  fs::remove(Folder() / "setup.run.args");
  ForgetInstalledVersion();
  const Engine::Testing::OpensslKey publisher(home_.Path().string(), "publisher");
  UseUpdaterTrusting(publisher.PublicBase64() + "\n");
  offer(publisher.Sign(Engine::ReleaseClaim{kSku, "2.0", static_cast<std::int64_t>(installer.size()),
                                                   Engine::Testing::Sha256Hex(installer), "", std::nullopt}));
  auto signed_run = StartHeadless();
  EXPECT_EQ(signed_run->Wait(), 2) << Errors() << Log();
  EXPECT_EQ(LastErrorLine(), "Update failed: The release is not signed by its publisher.\n");
  EXPECT_NE(Log().find("its silent_arguments are not covered by its signature"), std::string::npos) << Log();
  EXPECT_FALSE(InstallerRan());
  EXPECT_FALSE(ProductRelaunched());
}

// An installer address that answers "100 Continue" without end: every
// attempt ends at the bound on the response head, and the run gives up.
TEST_F(HostileInputTest, AnInstallerAddressAnsweringOnlyInterimAnswersFails) {
  const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
  RawServer flood([&](Poco::Net::StreamSocket& client, const std::atomic<bool>& stopping) {
    while (!stopping) client.sendBytes(interim.data(), static_cast<int>(interim.size()), MSG_NOSIGNAL);
  });
  Offer(Reply(200, InstallerScript(0)), std::nullopt, flood.Url("/files/setup.run"));
  auto updater = StartHeadless();
  EXPECT_EQ(updater->Wait(std::chrono::seconds(90)), 2) << Errors() << Log();
  EXPECT_EQ(LastErrorLine().rfind("Update failed: The update server ", 0), 0u) << Errors();
  EXPECT_GE(flood.Connections(), 5);
  EXPECT_FALSE(InstallerRan());
}

// A FIFO planted where a record beside the installer goes would block a
// reader for ever: it is passed over, and the update goes on.
TEST_F(HostileInputTest, AFifoInPlaceOfARecordDoesNotHoldTheRunUp) {
  Offer(Reply(200, InstallerScript(0)));
  for (const std::string record : {".confirm", ".release"}) {
    fs::remove_all(Folder());
    fs::remove(Product() + ".args");
    fs::create_directories(Folder());
    WriteFile((Folder() / "setup.run").string(), "#!/bin/sh\n");
    ASSERT_EQ(mkfifo((Folder() / ("setup.run" + record)).c_str(), 0600), 0);
    auto updater = StartHeadless();
    EXPECT_EQ(updater->Wait(), 0) << record << "\n" << Errors() << Log();
    EXPECT_EQ(ProductArguments(), Lines(kProductArguments)) << record;
  }
}

// Nothing is written to the temporary folder (so nothing can be planted
// there for the run to use), and the installer and the relaunched product
// start with the standard descriptors only: not the log, not a connection.
TEST_F(HostileInputTest, AnUpdateUsesNoTemporaryFileAndHandsOnNoDescriptor) {
  const fs::path temp = home_.Path() / "tmp";
  fs::create_directories(temp);
  const std::time_t long_ago = 1000000;
  fs::last_write_time(temp, long_ago);
  const auto lister = [](const fs::path& record) {
    return "#!/bin/sh\nls -l /proc/$$/fd > '" + record.string() + "'\n";
  };
  Offer(Reply(200, lister(home_.Path() / "installer.fds")));
  WriteFile(Product(), lister(home_.Path() / "product.fds"));
  fs::permissions(Product(), fs::owner_all);

  auto updater = StartHeadless({}, {{"TMPDIR", temp.string()}});
  ASSERT_EQ(updater->Wait(), 0) << Errors() << Log();
  EXPECT_EQ(fs::last_write_time(temp), long_ago);
  EXPECT_TRUE(fs::is_empty(temp));
  for (const char* name : {"installer.fds", "product.fds"}) {
    const std::string descriptors = ReadFile((home_.Path() / name).string());
    EXPECT_NE(descriptors.find(" 0 -> "), std::string::npos) << name << "\n" << descriptors;
    EXPECT_EQ(descriptors.find("updater.log"), std::string::npos) << name << "\n" << descriptors;
    EXPECT_EQ(descriptors.find("socket:"), std::string::npos) << name << "\n" << descriptors;
  }
}

// Text from outside (the environment, the command line) reaches the
// terminal with its control characters escaped, as the log writes them: an
// escape sequence in it would otherwise drive the caller's terminal.
TEST_F(HostileInputTest, OutsideTextReachesStandardErrorEscaped) {
  const struct {
    std::string name;
    Environment changes;
    std::string sku;
    std::vector<std::string> options;
    std::string line;
  } cases[] = {
      {"display", {{"DISPLAY", ":99\x1b]0;title\x07"}}, kSku, {},
       "updater: cannot open display ':99\\x1b]0;title\\x07'; running headless\n"},
      {"current version", {{"DISPLAY", std::nullopt}}, kSku, {"--headless", "--current-version", "2.0\x1b[2J"},
       "updater: invalid current version '2.0\\x1b[2J': two to four numbers separated by dots\n"},
      {"product SKU", {{"DISPLAY", std::nullopt}}, "DEMO\x1b[2J", {"--headless"},
       "updater: no release of product 'DEMO\\x1b[2J' could be found on the resources server " + server_.Url("")},
  };
  for (const auto& c : cases) {
    auto updater = Start(server_.Url(""), c.changes, c.sku, c.options);
    EXPECT_EQ(updater->Wait(), 1) << c.name << "\n" << Errors();
    EXPECT_NE(Errors().find(c.line), std::string::npos) << c.name << "\n" << Errors();
    EXPECT_EQ(Errors().find_first_of("\x1b\x07"), std::string::npos) << c.name;
  }
}

}  // namespace
}  // namespace Vintrel::Updater
