// The real updater, headless, against a server that replays what it once
// served: a signed release past its date, and releases older than the one
// installed, signed or not. Each is refused before anything runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "download/ClaimDate.h"
#include "download/ReleaseSignature.h"
#include "support/OpensslKey.h"
#include "support/Sha256.h"
#include "fixtures/UpdaterRunFixture.h"

namespace Vintrel::Updater {
namespace {

using namespace Testing;
using Engine::ClaimDateText;
using Engine::ClaimNow;
using Engine::ReleaseClaim;
using Engine::Testing::OpensslKey;
using Engine::Testing::Sha256Hex;

class ReleaseTrustTest : public UpdaterRunFixture {
 protected:
  // A copy of the updater that trusts `publisher_` (marked " v2" when asked).
  void TrustPublisher(bool requires_v2 = false) {
    UseUpdaterTrusting(publisher_.PublicBase64() + (requires_v2 ? " v2\n" : "\n"));
  }
  // Offers `version`, signed by the publisher in the dated form with
  // `expires` when given, in the first form when not, unsigned when
  // `sign` is false.
  void OfferVersion(const std::string& version, bool sign = false,
                    const std::optional<std::string>& expires = std::nullopt) {
    Release release = HonestRelease(kSku, server_.Url("/files/setup.run"), installer_);
    release.product_id = "1";
    release.version = version;
    release.sha256 = Sha256Hex(installer_);
    release.expires = expires;
    if (sign) {
      ReleaseClaim claim{kSku, version, static_cast<std::int64_t>(installer_.size()), release.sha256, "", std::nullopt};
      claim.platform = "linux";
      claim.expires = expires;
      release.signature = publisher_.Sign(claim);
    }
    server_.Route(std::string("/api/resources/soft/") + kSku + "/linux/latest", Reply(200, ReleaseReply(release)));
    server_.Route("/files/setup.run", Reply(200, installer_));
  }
  void ForgetRun() {
    fs::remove(Product() + ".args");
    fs::remove(Folder() / "setup.run.args");
    fs::remove(home_.Path() / "runs");
  }
  fs::path Record() const { return home_.Path() / "state" / "updater" / "installed" / kSku; }

  const std::string installer_ = InstallerScript(0);
  const OpensslKey publisher_{home_.Path().string(), "publisher"};
};

// A signed release whose date lies more than a day back is refused once its
// signature is checked; the same release with a date ahead is installed. A
// key marked " v2" takes no release without a date. --check says what the
// run will do: a newer release only when the run would install it.
TEST_F(ReleaseTrustTest, ASignedReleasePastItsDateIsRefused) {
  const auto check = [&](int exit_code, const std::string& refusal) {
    const std::size_t asked_before = server_.Requests().size();
    auto checked = StartHeadless({"--check", "--current-version", "1.0"});
    EXPECT_EQ(checked->Wait(), exit_code) << Errors();
    if (refusal.empty()) {
      EXPECT_EQ(Output(), "Latest version of DEMO-1: 2.0, newer than 1.0\n");
    } else {
      EXPECT_EQ(Output(), "");
      EXPECT_NE(Errors().find("updater: the latest release 2.0 of product 'DEMO-1' would be refused: " + refusal),
                std::string::npos)
          << Errors();
    }
    EXPECT_EQ(server_.Requests().size(), asked_before + 1) << "the reply only";
  };
  TrustPublisher();
  const std::string past = ClaimDateText(ClaimNow() - std::chrono::hours(72));
  OfferVersion("2.0", true, past);
  check(1, "The release information has expired.");
  auto expired = StartHeadless();
  EXPECT_EQ(expired->Wait(), 2) << Errors() << Log();
  EXPECT_EQ(LastErrorLine(), "Update failed: The release information has expired. Check the computer's date.\n");
  EXPECT_NE(Log().find("the release information expired on " + past), std::string::npos) << Log();
  EXPECT_FALSE(InstallerRan());
  EXPECT_FALSE(ProductRelaunched());

  TrustPublisher(true);
  OfferVersion("2.0", true);
  check(1, "The release is not signed by its publisher.");
  auto undated = StartHeadless();
  EXPECT_EQ(undated->Wait(), 2) << Errors() << Log();
  EXPECT_EQ(LastErrorLine(), "Update failed: The release is not signed by its publisher.\n");
  EXPECT_FALSE(InstallerRan());

  OfferVersion("2.0", true, ClaimDateText(ClaimNow() + std::chrono::hours(24 * 30)));
  check(0, "");
  auto fresh = StartHeadless();
  EXPECT_EQ(fresh->Wait(), 0) << Errors() << Log();
  EXPECT_EQ(Runs(), "installer\n");
  EXPECT_TRUE(ProductRelaunched());
}

// After an install the version is recorded, owner-only; a later reply that
// offers an older release is refused, signed or not, and so is one older
// than the version the product gives. The same version is up to date.
TEST_F(ReleaseTrustTest, NoReleaseOlderThanTheInstalledOneIsTaken) {
  OfferVersion("2.0");
  auto first = StartHeadless();
  ASSERT_EQ(first->Wait(), 0) << Errors() << Log();
  ASSERT_EQ(Runs(), "installer\n");
  EXPECT_EQ(ReadFile(Record().string()), "2.0\n");
  struct stat record {};
  ASSERT_EQ(stat(Record().c_str(), &record), 0);
  EXPECT_EQ(record.st_mode & 0777, 0600u);
  EXPECT_EQ(stat(Record().parent_path().c_str(), &record), 0);
  EXPECT_EQ(record.st_mode & 0777, 0700u);

  const std::string refusal = "Update failed: The server offers an older release than the one installed.\n";
  const struct {
    std::string name;
    std::string offered;
    bool sign;
    std::vector<std::string> options;
  } older[] = {
      {"unsigned, below the record", "1.9", false, {}},
      {"signed, below the record", "1.9.9", true, {}},
      {"below the version the product gives", "2.0", false, {"--current-version", "2.1"}},
  };
  for (const auto& c : older) {
    SCOPED_TRACE(c.name);
    ForgetRun();
    if (c.sign) TrustPublisher();
    OfferVersion(c.offered, c.sign,
                 c.sign ? std::optional(ClaimDateText(ClaimNow() + std::chrono::hours(24))) : std::nullopt);
    auto run = StartHeadless(c.options);
    EXPECT_EQ(run->Wait(), 2) << Errors() << Log();
    EXPECT_EQ(LastErrorLine(), refusal);
    EXPECT_FALSE(fs::exists(home_.Path() / "runs"));
    EXPECT_FALSE(ProductRelaunched());
    EXPECT_EQ(server_.Requests().back().target, std::string("/api/resources/soft/") + kSku + "/linux/latest")
        << "nothing downloaded";
  }

  // The same version is up to date, whether the product gives it or only
  // the record holds it.
  const std::vector<std::string> same_version[] = {{"--current-version", "2.0"}, {"--current-version", "1.0"}, {}};
  for (const auto& options : same_version) {
    SCOPED_TRACE(options.empty() ? "no version given" : options[1]);
    ForgetRun();
    OfferVersion("2.0", true, ClaimDateText(ClaimNow() + std::chrono::hours(24)));
    auto same = StartHeadless(options);
    EXPECT_EQ(same->Wait(), 0) << Errors() << Log();
    EXPECT_EQ(LastErrorLine(), "Product 2.0 is up to date.\n");
    EXPECT_FALSE(fs::exists(home_.Path() / "runs"));
    EXPECT_TRUE(ProductRelaunched());
  }

  // --check counts the record too.
  const std::pair<std::string, std::string> checked[] = {
      {"2.0", "Latest version of DEMO-1: 2.0, not newer than 2.0\n"},
      {"1.5", "Latest version of DEMO-1: 1.5, not newer than 2.0\n"},
  };
  for (const auto& [offered, line] : checked) {
    OfferVersion(offered);
    auto check = StartHeadless({"--check", "--current-version", "1.0"});
    EXPECT_EQ(check->Wait(), 10) << offered << Errors();
    EXPECT_EQ(Output(), line);
  }
}

}  // namespace
}  // namespace Vintrel::Updater
