// Every way a release can fail to prove itself, through the whole manager
// flow as the application drives it: each ends with no installer run and a
// log line that says why. Publisher signatures are checked the same way,
// crossed with the keys trusted.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <functional>
#include <memory>

#include "core/UpdateEngine.h"
#include "download/ClaimDate.h"
#include "download/Delegation.h"
#include "support/LogCapture.h"
#include "support/Md5.h"
#include "support/OpensslKey.h"
#include "support/ReleaseReply.h"
#include "support/ScopedEnv.h"
#include "support/Sha256.h"
#include "support/TempDir.h"
#include "support/TestServer.h"
#include "support/TlsMaterial.h"
#include "support/WaitFor.h"
#include "support/ZipBuilder.h"

namespace Vintrel::Engine {
namespace {

namespace fs = boost::filesystem;
using Testing::LogCapture;
using Testing::Md5Hex;
using Testing::OpensslKey;
using Testing::Reply;
using Testing::ScopedEnv;
using Testing::TempDir;
using Testing::TestCa;
using Testing::TestServer;
using Testing::WaitFor;
using Testing::ZipBuilder;

const ProductKey kProduct("SKU-1");
// Writes its arguments to a file named after itself, so the existence of that .args file proves
// that the installer ran. With no arguments printf still writes one empty line.
const std::string kScript = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\nexit 0\n";

// Gives each test its own home, downloads folder and certificate authorities, and one call,
// Update, that takes a release as far as it will go.
class RefusalsTest : public testing::Test {
 protected:
  // Registers the product, downloads, and installs whatever became
  // available, as the window would; the status it ends in.
  ProductStatus Update(const std::string& server, const std::vector<TrustedKey>& keys = {}) {
    UpdateEngine manager("", server);
    // The keys are set before the product is registered, so that they hold for everything that
    // follows from its first check.
    manager.SetPublisherKeys(keys);
    // Version 0.0 is older than the release served, so a usable reply leads to UpdateNeeded.
    manager.RegisterProduct(LocalProductInfo(kProduct, "Product", "0.0"));
    ProductInfo& product = manager.GetProductInfo(kProduct);
    // The status is already settled here, with no polling. A reply that can't be used ends the run
    // at this point, before any download.
    if (product.installer.status != ProductStatus::UpdateNeeded) return product.installer.status;
    if (!manager.LaunchDownload(kProduct, Restart)) return product.installer.status;
    // Tells the two meanings of InstallerAvailable apart: before a launch the file is ready to
    // run, after one the install has failed.
    bool install_launched = false;
    WaitFor([&] {
      manager.PollStatuses();
      manager.ProcessInstallResults();
      const ProductStatus status = product.installer.status;
      if (status == ProductStatus::InstallerAvailable) {
        // A failed install leaves the verified file available again.
        if (install_launched) return true;
        // Stays false when the launch is refused, so the next round tries again instead of taking
        // the refusal for a finished install.
        install_launched = manager.LaunchInstaller(kProduct, true, "", unpacked_.string());
        return false;
      }
      // The other statuses at which nothing more will happen without a new request. DownloadPaused
      // is one of them, as this loop does not resume a download.
      return status == ProductStatus::DownloadError || status == ProductStatus::DownloadPaused ||
             status == ProductStatus::Error || status == ProductStatus::InstallComplete;
    });
    return product.installer.status;
  }

  // The order of the members matters: the paths, the environment values and the authorities' files
  // all come from dir_, and trust_ needs the certificate file that trusted_ has written.
  TempDir dir_;
  const fs::path downloads_ = dir_.Path() / "Downloads";
  const fs::path unpacked_ = dir_.Path() / "unpacked" / "app";
  // Points the downloads at the temporary folder, where the tests look for the installer and its
  // .args file.
  ScopedEnv download_dir_{"XDG_DOWNLOAD_DIR", downloads_.string()};
  ScopedEnv home_{"HOME", dir_.Path().string()};
  TestCa trusted_{dir_.Path().string(), "Trusted CA"};
  // Its certificate is not the one SSL_CERT_FILE names, so a server certificate that it issues has
  // no trusted authority behind it.
  TestCa unknown_{dir_.Path().string(), "Unknown CA"};
  // Set before the first TLS context of this process is made.
  ScopedEnv trust_{"SSL_CERT_FILE", trusted_.CertificateFile()};
};

TEST_F(RefusalsTest, NothingUnprovenIsEverInstalled) {
  // From unpacked/app, two steps up is the temporary folder itself. The harmless entry comes
  // first, so a check made only while unpacking would already have left ok.txt behind.
  const std::string zip_escaping = ZipBuilder().Add("app/ok.txt", "ok").Add("../../escaped.txt", "out").Bytes();
  std::string zip_damaged = ZipBuilder().Add("app/setup.sh", kScript + std::string(4096, '#'), 0100755, true).Bytes();
  // Flips bits inside the compressed data and leaves the headers whole. The offset can come from a
  // second builder with empty data, because what precedes the first entry's data depends on its
  // name and not on its content.
  zip_damaged[ZipBuilder().Add("app/setup.sh", "").DataOffset(0) + 40] ^= 0x5a;

  // The real size and checksum of what is served.
  const auto honest = [](const std::string& b) { return std::make_pair(std::to_string(b.size()), Md5Hex(b)); };
  // OtherHost is signed by the trusted authority but for another name, so it fails on the host
  // alone; UnknownAuthority has the right host and fails on the signer alone.
  enum class Tls { None, Trusted, UnknownAuthority, OtherHost };
  const struct Case {
    std::string name;
    Tls tls;
    std::string file;
    std::string body;
    // Turns the real size and checksum into the ones the reply carries.
    std::function<std::pair<std::string, std::string>(const std::string&)> claims;
    // The file server then answers with a redirect to a plain HTTP server that has the same file,
    // so following it would end in a working install.
    bool redirect_to_http;
    std::string expected_log;
  } cases[] = {
      {"no checksum", Tls::None, "setup.run", kScript,
       [](const std::string& b) { return std::make_pair(std::to_string(b.size()), std::string()); }, false,
       "Can't verify download."},
      // The server sends more than the release it describes.
      {"wrong size", Tls::None, "setup.run", kScript + "appended\n",
       [](const std::string&) { return std::make_pair(std::to_string(kScript.size()), Md5Hex(kScript)); }, false,
       "The server announces "},
      {"wrong MD5", Tls::None, "setup.run", kScript,
       [](const std::string& b) { return std::make_pair(std::to_string(b.size()), Md5Hex(b + "x")); }, false,
       "Bad checksum for "},
      {"certificate from an unknown authority", Tls::UnknownAuthority, "setup.run", kScript,
       honest, false,
       "Rejected server certificate: "},
      {"certificate for another host", Tls::OtherHost, "setup.run", kScript,
       honest, false,
       "Unacceptable certificate"},
      {"https to http redirect", Tls::Trusted, "setup.run", kScript,
       honest, true,
       "Refusing redirect from https to "},
      {"archive entry that escapes", Tls::None, "release.zip", zip_escaping,
       honest, false,
       "Unzip: refusing entry \"../../escaped.txt\" outside the destination"},
      {"damaged archive", Tls::None, "release.zip", zip_damaged,
       honest, false,
       "Unzip: "},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A file left by the case before could pass for a paused download, and its .args file for a
    // run of this installer.
    fs::remove_all(downloads_);
    fs::remove_all(dir_.Path() / "unpacked");
    // Made again because is_empty below needs a folder that exists.
    fs::create_directories(unpacked_);

    // The description always comes over trusted plain HTTP; the installer
    // from wherever the case says.
    TestServer resources;
    // Held by pointer because the kind of server, plain or with a certificate, is only known per
    // case.
    std::unique_ptr<TestServer> files;
    if (c.tls == Tls::None) {
      files = std::make_unique<TestServer>();
    } else {
      const TestCa& authority = c.tls == Tls::UnknownAuthority ? unknown_ : trusted_;
      files = std::make_unique<TestServer>(
          authority.IssueServerCertificate(c.tls == Tls::OtherHost ? "updates.example.com" : "127.0.0.1"));
    }
    TestServer plain;
    plain.Route("/" + c.file, Reply(200, c.body));
    files->Route("/" + c.file, c.redirect_to_http ? Reply::Redirect(302, plain.Url("/" + c.file)) : Reply(200, c.body));
    // The claims are worked out from the body served. In the "wrong size" case the body is 9 bytes
    // longer than the size claimed; both archive cases claim the true values, so they pass the
    // download checks and only unpacking can refuse them.
    const auto [size, checksum] = c.claims(c.body);
    resources.Route("/api/resources/soft/SKU-1/linux/latest",
                    Reply(200, Testing::ReleaseReply(Testing::Release("SKU-1", files->Url("/" + c.file), size, checksum))));

    LogCapture log;
    const ProductStatus status = Update(resources.Url(""));
    // Only success is ruled out, since the cases stop at different stages; the log line below
    // tells whether each stopped for its own reason.
    EXPECT_NE(status, ProductStatus::InstallComplete);
    EXPECT_FALSE(fs::exists(downloads_ / "Updater" / "SKU-1" / (c.file + ".args"))) << "the installer ran";
    // A refused archive is refused whole: nothing of it is unpacked, inside
    // the folder or out.
    EXPECT_TRUE(fs::is_empty(unpacked_));
    // The two places where the escaping entry could land: two levels above the destination, as its
    // name says, or one level.
    EXPECT_FALSE(fs::exists(dir_.Path() / "escaped.txt"));
    EXPECT_FALSE(fs::exists(dir_.Path() / "unpacked" / "escaped.txt"));
    EXPECT_FALSE(fs::exists(downloads_ / "Updater" / "SKU-1" / "app"));
    EXPECT_TRUE(log.Contains(c.expected_log)) << log.Text();
  }
}

TEST_F(RefusalsTest, AReplyNested10000LevelsDeepIsRefusedBeforeAnyDownload) {
  TestServer resources;
  resources.Route("/api/resources/soft/SKU-1/linux/latest",
                  Reply(200, R"({"resources": )" + std::string(10000, '[') + std::string(10000, ']') + "}"));
  LogCapture log;
  // Update returns right after registering, because the check never reaches UpdateNeeded.
  EXPECT_EQ(Update(resources.Url("")), ProductStatus::Unknown);
  EXPECT_TRUE(log.Contains("Invalid json format Response: ")) << log.Text();
  // The single request is the check itself: no second try and no request for an installer.
  ASSERT_EQ(resources.Requests().size(), 1u);
  EXPECT_FALSE(fs::exists(downloads_));
}

TEST_F(RefusalsTest, WithKeysTrustedOnlyAReleaseSignedByOneOfThemIsInstalled) {
  // The first two keys are the ones the trust lists below use. The stranger's signatures are well
  // formed, but no list holds its key.
  const OpensslKey first(dir_.Path().string(), "first");
  const OpensslKey second(dir_.Path().string(), "second");
  const OpensslKey stranger(dir_.Path().string(), "stranger");
  const auto key = [](const OpensslKey& k) { return *DecodePublicKey(k.PublicBase64()); };
  const std::string other_body = kScript + "# another build\n";
  // The undated form, with no platform and no expiry. Its values have to match what the server
  // sends for kScript, as the signature covers them.
  const ReleaseClaim honest{"SKU-1", "2.0", static_cast<std::int64_t>(kScript.size()), Testing::Sha256Hex(kScript), "",
                            std::nullopt};
  // The same release in the second form, good for a month, for this
  // platform.
  ReleaseClaim dated = honest;
  dated.platform = "linux";
  dated.expires = ClaimDateText(ClaimNow() + std::chrono::hours(24 * 30));
  const std::string past = ClaimDateText(ClaimNow() - std::chrono::hours(49));
  // The dated claim with `change` made, as the element states it.
  const auto dated_with = [&](const std::function<void(ReleaseClaim&)>& change) {
    // Works on a copy, so `dated` stays the same for the states built after this one.
    ReleaseClaim claim = dated;
    change(claim);
    return claim;
  };
  // Given both to the signer and to the served members in the good state, so the two sides agree;
  // the changed states further down give each side a different value.
  const auto arguments_and_rollout = [](ReleaseClaim& c) {
    c.silent_arguments = "--quiet";
    c.rollout = "100";
  };
  const auto years_ahead = [](ReleaseClaim& c) { c.expires = "2999-01-01T00:00:00Z"; };
  // Release keys that the trusted (root) keys may delegate to.
  const OpensslKey release_key(dir_.Path().string(), "release");
  // Its only delegation comes from release_key, which is itself delegated, so it forms a chain of
  // two steps.
  const OpensslKey next_key(dir_.Path().string(), "next");
  const std::string month = ClaimDateText(ClaimNow() + std::chrono::hours(24 * 30));
  // `root`'s delegation of `key` until `until`, as a reply carries it.
  const auto delegation = [](const OpensslKey& root, const OpensslKey& key, const std::string& until) {
    // The signature is left empty here because it is made over the message built from this entry
    // and then added to the JSON.
    const Delegation entry{key.PublicBase64(), until, ""};
    return R"({"key": ")" + entry.key + R"(", "expires": ")" + until + R"(", "signature": ")" +
           root.SignBase64(DelegationMessage(entry)) + R"("})";
  };
  const auto expired = [&](ReleaseClaim& c) { c.expires = past; };
  // The claim with one value changed, signed by `signer`.
  const auto signed_by = [](const OpensslKey& signer, ReleaseClaim claim, const std::function<void(ReleaseClaim&)>& change) {
    // The claim is a copy, and a null change means that it is signed as it stands.
    if (change) change(claim);
    return signer.Sign(claim);
  };
  // Shared by every state whose signature has the right form but does not fit: the message does
  // not say whether the key or one of the signed values was wrong.
  constexpr char kNotVerified[] = "its signature does not verify under any trusted publisher key";

  // One release as served, with the outcome expected of it. The signature and the served members
  // are set apart from each other, so a state can sign one thing and serve another.
  const struct State {
    std::string name;
    // The sha256 and signature the reply carries.
    std::string sha256;
    // Base64 text. A 64-byte signature takes 88 characters; the "wrong length" state cuts the
    // first 4, which held 3 bytes, and so gets the 61 bytes its refusal names.
    std::string signature;
    // Which trusted key signed it, when it holds; the reason it is refused
    // otherwise.
    const OpensslKey* good_by;
    // The exact text that follows the file's path in the log line; empty for a state with a good
    // signature.
    std::string refusal;
    // The element's own SKU; any other SKU matches this product by its id.
    std::string element_sku = "SKU-1";
    // The element's second-form members, as the claim signed.
    ReleaseClaim members = ReleaseClaim{"", "", 0, "", "", std::nullopt};
    // The reply's delegations, as JSON text.
    std::string delegations = "";
  } states[] = {
      {"unsigned", honest.sha256, "", nullptr, "the release carries no signature"},
      {"good, first key", honest.sha256, signed_by(first, honest, nullptr), &first, ""},
      {"good, second key", honest.sha256, signed_by(second, honest, nullptr), &second, ""},
      {"bad base64", honest.sha256, "not*base64==", nullptr, "its signature is not standard base64"},
      {"wrong length", honest.sha256, signed_by(first, honest, nullptr).substr(4), nullptr,
       "its signature is 61 bytes long, not 64"},
      {"untrusted key", honest.sha256, signed_by(stranger, honest, nullptr), nullptr, kNotVerified},
      {"over another version", honest.sha256, signed_by(first, honest, [](ReleaseClaim& c) { c.version = "2.1"; }),
       nullptr, kNotVerified},
      {"over another SKU", honest.sha256, signed_by(first, honest, [](ReleaseClaim& c) { c.product_sku = "SKU-2"; }),
       nullptr, kNotVerified},
      {"over another size", honest.sha256, signed_by(first, honest, [](ReleaseClaim& c) { c.size += 1; }), nullptr,
       kNotVerified},
      {"over another sha256", honest.sha256,
       signed_by(first, honest, [&](ReleaseClaim& c) { c.sha256 = Testing::Sha256Hex(other_body); }), nullptr,
       kNotVerified},
      // Another product's genuine release offered as this product's.
      {"moved from another product", honest.sha256,
       signed_by(first, honest, [](ReleaseClaim& c) { c.product_sku = "OTHER-PRODUCT"; }), nullptr, kNotVerified,
       "OTHER-PRODUCT"},
      // Signed as it stands, but for other bytes than those served.
      {"file not matching its sha256", Testing::Sha256Hex(other_body),
       signed_by(first, honest, [&](ReleaseClaim& c) { c.sha256 = Testing::Sha256Hex(other_body); }), nullptr,
       "the file's SHA-256 is " + honest.sha256 + ", not the signed " + Testing::Sha256Hex(other_body)},
      {"dated, good", honest.sha256, signed_by(first, dated, nullptr), &first, "", "SKU-1", dated},
      {"dated, arguments and rollout signed", honest.sha256, signed_by(first, dated, arguments_and_rollout), &first, "",
       "SKU-1", dated_with(arguments_and_rollout)},
      {"dated years ahead", honest.sha256, signed_by(first, dated, years_ahead), &first, "", "SKU-1",
       dated_with(years_ahead)},
      {"expired", honest.sha256, signed_by(first, dated, expired), nullptr,
       "the release information expired on " + past, "SKU-1", dated_with(expired)},
      {"dated for another platform", honest.sha256,
       signed_by(first, dated, [](ReleaseClaim& c) { c.platform = "windows"; }), nullptr, kNotVerified, "SKU-1", dated},
      {"dated, arguments changed", honest.sha256,
       signed_by(first, dated, [](ReleaseClaim& c) { c.silent_arguments = "--quiet"; }), nullptr, kNotVerified, "SKU-1",
       dated_with([](ReleaseClaim& c) { c.silent_arguments = "--quiet --tasks=evil"; })},
      {"dated, rollout changed", honest.sha256, signed_by(first, dated, [](ReleaseClaim& c) { c.rollout = "10"; }),
       nullptr, kNotVerified, "SKU-1", dated_with([](ReleaseClaim& c) { c.rollout = "100"; })},
      // Signed by a release key that the first (root) key delegates to.
      {"delegated", honest.sha256, signed_by(release_key, dated, nullptr), &first, "", "SKU-1", dated,
       "[" + delegation(first, release_key, month) + "]"},
      {"delegated, one of two delegations good", honest.sha256, signed_by(release_key, dated, nullptr), &first, "",
       "SKU-1", dated,
       "[" + delegation(stranger, release_key, month) + ", " + delegation(first, release_key, month) + "]"},
      {"delegation missing", honest.sha256, signed_by(release_key, dated, nullptr), nullptr, kNotVerified, "SKU-1",
       dated},
      {"delegation expired", honest.sha256, signed_by(release_key, dated, nullptr), nullptr, kNotVerified, "SKU-1",
       dated, "[" + delegation(first, release_key, past) + "]"},
      {"delegation by an untrusted key", honest.sha256, signed_by(release_key, dated, nullptr), nullptr, kNotVerified,
       "SKU-1", dated, "[" + delegation(stranger, release_key, month) + "]"},
      // A delegated key cannot delegate in turn.
      {"delegation by a delegated key", honest.sha256, signed_by(next_key, dated, nullptr), nullptr, kNotVerified,
       "SKU-1", dated,
       "[" + delegation(first, release_key, month) + ", " + delegation(release_key, next_key, month) + "]"},
      // A delegated key signs dated releases only.
      {"delegated key, undated release", honest.sha256, signed_by(release_key, honest, nullptr), nullptr, kNotVerified,
       "SKU-1", ReleaseClaim{"", "", 0, "", "", std::nullopt}, "[" + delegation(first, release_key, month) + "]"},
      {"delegations not a list", honest.sha256, signed_by(first, dated, nullptr), nullptr,
       "its delegations are not a list", "SKU-1", dated, R"({"key": "x"})"},
  };
  const struct {
    std::string name;
    std::vector<TrustedKey> keys;
  } trusts[] = {
      {"no key", {}},
      {"one key", {key(first)}},
      {"two keys", {key(first), key(second)}},
      // Takes only dated claims: stripping the date does not fall back.
      {"one key marked v2", {TrustedKey(key(first), true)}},
  };

  // Each state runs under each trust list, so a good signature is also tried where its key is not
  // trusted, and a bad one where no key is set.
  for (const auto& trust : trusts) {
    for (const State& state : states) {
      SCOPED_TRACE(trust.name + ", " + state.name);
      fs::remove_all(downloads_);
      TestServer server;
      server.Route("/setup.run", Reply(200, kScript));
      Testing::Release release = Testing::HonestRelease(state.element_sku, server.Url("/setup.run"), kScript);
      // The element is still picked for this product through its id. Its signature covers
      // OTHER-PRODUCT and is refused, which shows that the claim is checked with the SKU asked for
      // and not with the element's own.
      if (state.element_sku != "SKU-1") release.product_id = "SKU-1";
      // Only the SHA-256 is replaced, while the size and MD5 stay those of kScript. A wrong value
      // here is therefore not caught by the ordinary download checks, and it takes a signed claim
      // to refuse the file.
      release.sha256 = state.sha256;
      release.signature = state.signature;
      // The members as served, which may differ from those signed. The platform is not among them,
      // so a claim signed for another platform can't bring its own platform along.
      release.silent_arguments = state.members.silent_arguments;
      release.rollout = state.members.rollout;
      release.expires = state.members.expires;
      release.delegations = state.delegations;
      server.Route("/api/resources/soft/SKU-1/linux/latest", Reply(200, Testing::ReleaseReply(release)));

      LogCapture log;
      const ProductStatus status = Update(server.Url(""), trust.keys);
      const fs::path folder = downloads_ / "Updater" / "SKU-1";
      // True for a dated release, or when no trusted key is marked to take dated ones only. With
      // an empty key list none_of is true as well.
      const bool dated_if_required =
          state.members.expires ||
          std::none_of(trust.keys.begin(), trust.keys.end(), [](const TrustedKey& k) { return k.requires_v2; });
      // Compares addresses, so good_by has to point at `first` or `second` themselves. The second
      // key is trusted only in the list of two: "good, second key" is installed there and refused
      // under one key.
      const bool trusted_signer = state.good_by != nullptr &&
                                  (state.good_by == &first || (state.good_by == &second && trust.keys.size() == 2)) &&
                                  dated_if_required;
      // With no keys set, signatures are not asked for: even the unsigned, the expired and the
      // wrong SHA-256 states install, as size and MD5 are right.
      if (trust.keys.empty() || trusted_signer) {
        EXPECT_TRUE(fs::exists(folder / "setup.run.args")) << "the installer did not run\n" << log.Text();
        EXPECT_FALSE(log.Contains("Refusing the release")) << log.Text();
      } else {
        EXPECT_EQ(status, ProductStatus::DownloadError);
        EXPECT_FALSE(fs::exists(folder / "setup.run.args")) << "the installer ran";
        // A refused file must not stay where a later run could take it for a download to go on
        // with or to install.
        EXPECT_FALSE(fs::exists(folder / "setup.run")) << "the refused file is kept";
        EXPECT_FALSE(fs::exists(folder / "setup.run.release")) << "the refused file's release record is kept";
        // The file is compared with a verified claim only: an undated one
        // does not verify under a marked key.
        const bool file_compared = state.refusal.rfind("the file's", 0) == 0;
        // A good signature that is refused here was made by a key outside the list, or is undated
        // under a marked key, and either way it does not verify. "good, first key" under the
        // marked key is such a case; its own refusal text is empty and could not be used.
        const std::string refusal =
            state.good_by != nullptr || (file_compared && !dated_if_required) ? kNotVerified : state.refusal;
        // Matched up to the line's end, so the reason has to be complete and stand alone.
        EXPECT_TRUE(log.Contains("| download        | error  | Refusing the release in " + (folder / "setup.run").string() +
                                 ": " + refusal + "\n"))
            << log.Text();
      }
    }
  }
}

// Empty silent arguments are none: the signed line cannot tell them apart,
// so whichever of the two the publisher signed and the server serves, the
// release verifies and the installer gets its default switch.
TEST_F(RefusalsTest, EmptySilentArgumentsAreNoneWhicheverSideGivesThem) {
  const OpensslKey publisher(dir_.Path().string(), "publisher");
  // Its size and digest are those of kScript, so the arguments are the only point on which the
  // signed and the served side can differ.
  const ReleaseClaim undated{"SKU-1", "2.0", static_cast<std::int64_t>(kScript.size()), Testing::Sha256Hex(kScript),
                             "", std::nullopt};
  ReleaseClaim dated = undated;
  dated.platform = "linux";
  dated.expires = ClaimDateText(ClaimNow() + std::chrono::hours(24 * 30));
  const struct {
    std::string name;
    ReleaseClaim claim;
    // Kept apart from the served value because each case has one side empty and the other absent.
    // Comparing the two optionals directly would find them different.
    std::optional<std::string> signed_arguments;
    std::optional<std::string> served_arguments;
  } cases[] = {
      {"dated, signed without, served empty", dated, std::nullopt, ""},
      {"dated, signed empty, served without", dated, "", std::nullopt},
      {"undated, served empty", undated, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(downloads_);
    ReleaseClaim signed_claim = c.claim;
    // Changes only what is signed; the served side gets its own value further down, after the
    // signature is made.
    signed_claim.silent_arguments = c.signed_arguments;
    TestServer server;
    server.Route("/setup.run", Reply(200, kScript));
    Testing::Release release = Testing::HonestRelease("SKU-1", server.Url("/setup.run"), kScript);
    release.sha256 = c.claim.sha256;
    release.signature = publisher.Sign(signed_claim);
    release.silent_arguments = c.served_arguments;
    // Follows the claim, so the element is dated exactly when the signed claim is. A date on one
    // side only would not verify, and the case would fail for another reason than its arguments.
    release.expires = c.claim.expires;
    server.Route("/api/resources/soft/SKU-1/linux/latest", Reply(200, Testing::ReleaseReply(release)));

    LogCapture log;
    Update(server.Url(""), {*DecodePublicKey(publisher.PublicBase64())});
    // One check proves both halves: the file exists only if the release verified and ran, and its
    // content shows the default switch. An empty value passed on in place of the switch would
    // leave just an empty line.
    EXPECT_EQ(Testing::ReadFile((downloads_ / "Updater" / "SKU-1" / "setup.run.args").string()), "/VERYSILENT\n")
        << log.Text();
  }
}

}  // namespace
}  // namespace Vintrel::Engine
