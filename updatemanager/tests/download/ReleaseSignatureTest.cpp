// Publisher keys and signatures: strict base64, the trusted-keys file, the
// signed message, and Ed25519 checked against vectors that do not come from
// this code (RFC 8032, and signatures made by the openssl command line).
#include "download/ReleaseSignature.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include <boost/filesystem.hpp>

#include "download/Base64.h"
#include "download/PublisherKeys.h"
#include "support/OpensslKey.h"
#include "support/TempDir.h"

namespace Vintrel::Engine {
namespace {

namespace fs = boost::filesystem;
using Testing::OpensslKey;
using Testing::TempDir;
using Testing::WriteFile;

std::vector<unsigned char> FromHex(const std::string& hex) {
  std::vector<unsigned char> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

TEST(Base64, ReadsOnlyTheStrictPaddedForm) {
  EXPECT_EQ(EncodeBase64({}), "");
  EXPECT_EQ(EncodeBase64({'f'}), "Zg==");
  EXPECT_EQ(EncodeBase64({'f', 'o'}), "Zm8=");
  EXPECT_EQ(EncodeBase64({'f', 'o', 'o'}), "Zm9v");
  EXPECT_EQ(EncodeBase64({0xfb, 0xff}), "+/8=");
  for (const std::string text : {"", "Zg==", "Zm8=", "Zm9v", "Zm9vYmFy", "+/8="}) {
    const auto bytes = DecodeBase64(text);
    ASSERT_TRUE(bytes) << text;
    EXPECT_EQ(EncodeBase64(*bytes), text);
  }
  for (const std::string text : {"Zg", "Zg=", "Zm9", "Zg==Zg==", "Zm=v", "Z===", "Zm9v\n", " Zm9v", "Zm9v ", "Zh==",
                                 "Zm9=", "Zm-_", "Zm9v===="}) {
    EXPECT_FALSE(DecodeBase64(text)) << '"' << text << '"';
  }
}

TEST(PublisherKeys, TheTrustedKeysFileHoldsOneKeyPerLineWithComments) {
  const std::string a = EncodeBase64(std::vector<unsigned char>(32, 1));
  const std::string b = EncodeBase64(std::vector<unsigned char>(32, 2));
  const auto keys = ParseTrustedKeysFile("# publisher keys\n\n" + a + "\r\n  " + b + "  # since 2026\n#" + a + "\n", "f");
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].key[0], 1);
  EXPECT_EQ(keys[1].key[31], 2);
  EXPECT_TRUE(ParseTrustedKeysFile("", "f").empty());
  EXPECT_EQ(ParseKeyList(a + ";" + b + ";", "built in").size(), 2u);
  // " v2" after a key: it accepts only claims with an expiry date.
  const auto marked = ParseTrustedKeysFile(a + " v2\n" + b + "\t v2  # new\n" + a + "\n", "f");
  ASSERT_EQ(marked.size(), 3u);
  EXPECT_TRUE(marked[0].requires_v2);
  EXPECT_TRUE(marked[1].requires_v2);
  EXPECT_FALSE(marked[2].requires_v2);
  const auto listed = ParseKeyList(a + " v2;" + b, "built in");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_TRUE(listed[0].requires_v2);
  EXPECT_FALSE(listed[1].requires_v2);

  const std::string secret = "-----BEGIN PRIVATE KEY-----";
  const struct {
    std::string text;
    std::string error;
  } bad[] = {
      {a + "\n" + secret + "\n", "f, line 2: not a public key"},
      {EncodeBase64(std::vector<unsigned char>(31, 1)) + "\n", "f, line 1: not a public key"},
      {EncodeBase64(std::vector<unsigned char>(33, 1)) + "\n", "f, line 1: not a public key"},
      {a + " " + b + "\n", "f, line 1: not a public key"},
      {a + " v3\n", "f, line 1: not a public key"},
      {a + " V2\n", "f, line 1: not a public key"},
      {a + " v2 v2\n", "f, line 1: not a public key"},
      {"v2\n", "f, line 1: not a public key"},
  };
  for (const auto& c : bad) {
    try {
      ParseTrustedKeysFile(c.text, "f");
      ADD_FAILURE() << c.text;
    } catch (const TrustedKeysError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find(secret), std::string::npos) << "the line is not repeated";
    }
  }
  EXPECT_THROW(ParseKeyList(a + ";nonsense", "built in"), TrustedKeysError);
}

TEST(PublisherKeys, TheFileBesideTheProgramAddsToTheBuiltInKeys) {
  TempDir dir;
  const std::string a = EncodeBase64(std::vector<unsigned char>(32, 1));
  const std::string b = EncodeBase64(std::vector<unsigned char>(32, 2));
  const fs::path file = dir.Path() / kTrustedKeysFile;
  EXPECT_EQ(LoadPublisherKeys("", file).size(), 0u) << "no file, no built-in key";
  EXPECT_EQ(LoadPublisherKeys(a, file).size(), 1u);
  WriteFile(file.string(), b + "\n");
  EXPECT_EQ(LoadPublisherKeys(a, file).size(), 2u);
  WriteFile(file.string(), "not a key\n");
  EXPECT_THROW(LoadPublisherKeys(a, file), TrustedKeysError) << "never falls back to fewer keys";
  fs::remove(file);
  fs::create_directory(file);
  EXPECT_THROW(LoadPublisherKeys(a, file), TrustedKeysError);
}

// The machine's file (of a packaged install) counts only while nobody but
// root may change it or its folder: here the test's own user stands for
// root.
TEST(PublisherKeys, TheSystemsFileIsTrustedOnlyWhileOnlyItsOwnerMayChangeIt) {
  TempDir dir;
  const fs::path folder = dir.Path() / "etc-updater";
  const fs::path file = folder / kTrustedKeysFile;
  const unsigned me = static_cast<unsigned>(getuid());
  EXPECT_TRUE(LoadSystemPublisherKeys(file, me).empty()) << "no file: no key, no error";
  fs::create_directory(folder);
  fs::permissions(folder, fs::owner_all | fs::group_read | fs::group_exe | fs::others_read | fs::others_exe);
  WriteFile(file.string(), EncodeBase64(std::vector<unsigned char>(32, 3)) + " v2\n");
  fs::permissions(file, fs::owner_read | fs::owner_write | fs::group_read | fs::others_read);
  const auto keys = LoadSystemPublisherKeys(file, me);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_TRUE(keys[0].requires_v2);

  const struct {
    fs::path path;
    fs::perms added;
    std::string why;
  } cases[] = {
      {file, fs::group_write, file.string() + ": writable by its group"},
      {file, fs::others_write, file.string() + ": writable by everyone"},
      {file, fs::group_write | fs::others_write, file.string() + ": writable by everyone"},
      {folder, fs::group_write, folder.string() + ": writable by its group"},
      {folder, fs::others_write, folder.string() + ": writable by everyone"},
      {folder, fs::group_write | fs::others_write, folder.string() + ": writable by everyone"},
  };
  for (const auto& c : cases) {
    fs::permissions(c.path, c.added | fs::add_perms);
    try {
      LoadSystemPublisherKeys(file, me);
      ADD_FAILURE() << c.why;
    } catch (const TrustedKeysError& e) {
      EXPECT_EQ(std::string(e.what()), c.why + ", so its keys cannot be trusted");
    }
    fs::permissions(c.path, c.added | fs::remove_perms);
  }
  // Owned by another user than the one trusted.
  try {
    LoadSystemPublisherKeys(file, me + 1);
    ADD_FAILURE() << "another owner";
  } catch (const TrustedKeysError& e) {
    EXPECT_EQ(std::string(e.what()),
              file.string() + ": owned by user " + std::to_string(me) + ", so its keys cannot be trusted");
  }
}

// A link passes the owner and mode checks by its target, yet the target's
// folder may be one anyone can change: here a shared folder, holding a file
// or a folder that would pass those checks.
TEST(PublisherKeys, TheSystemsFileIsRefusedThroughALink) {
  const unsigned me = static_cast<unsigned>(getuid());
  const std::string key = EncodeBase64(std::vector<unsigned char>(32, 3)) + "\n";
  const struct {
    bool folder_linked;
    std::string linked;
  } cases[] = {
      {false, "etc-updater/trusted-keys"},
      {true, "etc-updater"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path shared = dir.Path() / "shared";
    const fs::path target = shared / "updater";
    fs::create_directories(target);
    fs::permissions(shared, fs::all_all);
    fs::permissions(target, fs::owner_all | fs::group_read | fs::group_exe | fs::others_read | fs::others_exe);
    WriteFile((target / kTrustedKeysFile).string(), key);
    fs::permissions(target / kTrustedKeysFile, fs::owner_read | fs::owner_write | fs::group_read | fs::others_read);
    const fs::path folder = dir.Path() / "etc-updater";
    if (c.folder_linked) {
      fs::create_directory_symlink(target, folder);
    } else {
      fs::create_directory(folder);
      fs::permissions(folder, fs::owner_all | fs::group_read | fs::group_exe | fs::others_read | fs::others_exe);
      fs::create_symlink(target / kTrustedKeysFile, folder / kTrustedKeysFile);
    }
    try {
      LoadSystemPublisherKeys(folder / kTrustedKeysFile, me);
      ADD_FAILURE() << c.linked;
    } catch (const TrustedKeysError& e) {
      EXPECT_EQ(std::string(e.what()),
                (dir.Path() / c.linked).string() + ": a symbolic link, so its keys cannot be trusted");
    }
  }
}

// A huge file is refused after reading one byte past the cap, never read
// whole; up to the cap, comments and all, it is read.
TEST(PublisherKeys, ATrustedKeysFileLargerThanTheCapIsRefused) {
  TempDir dir;
  const std::string key = EncodeBase64(std::vector<unsigned char>(32, 1)) + "\n";
  const fs::path file = dir.Path() / kTrustedKeysFile;
  WriteFile(file.string(), key + "#" + std::string(kMaxTrustedKeysBytes - key.size() - 2, 'c') + "\n");
  EXPECT_EQ(LoadPublisherKeys("", file).size(), 1u);
  WriteFile(file.string(), key + "#" + std::string(kMaxTrustedKeysBytes - key.size() - 1, 'c') + "\n");
  try {
    LoadPublisherKeys("", file);
    ADD_FAILURE() << "read whole";
  } catch (const TrustedKeysError& e) {
    EXPECT_EQ(std::string(e.what()), file.string() + ": larger than 65536 bytes");
  }
}

// RFC 8032, section 7.1, TEST 1: the empty message.
TEST(Ed25519, VerifiesRfc8032TestVector1) {
  PublicKey key;
  const auto bytes = FromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  std::copy(bytes.begin(), bytes.end(), key.begin());
  auto signature = FromHex(
      "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe2"
      "4655141438e7a100b");
  ASSERT_EQ(signature.size(), 64u);
  EXPECT_TRUE(VerifiesUnder(key, "", signature));
  EXPECT_FALSE(VerifiesUnder(key, "x", signature));
  PublicKey other = key;
  other[0] ^= 1;
  EXPECT_FALSE(VerifiesUnder(other, "", signature));
  signature[63] ^= 0x40;
  EXPECT_FALSE(VerifiesUnder(key, "", signature));
  EXPECT_FALSE(VerifiesUnder(key, "", std::vector<unsigned char>(63, 0)));
}

TEST(ReleaseSignature, OpensslSignaturesOfTheFiveLinesVerify) {
  const ReleaseClaim claim{"VINTREL-DEMO", "2.0.1", 1234,
                           "5891b5b522d5df086d0ff0b110fbd9d21bb4fc7163af34d08286a2e846f6be03", "",
                           std::nullopt};
  EXPECT_EQ(SignedMessage(claim),
            "updater release v1\nproduct_sku=VINTREL-DEMO\nversion=2.0.1\nsize=1234\n"
            "sha256=5891b5b522d5df086d0ff0b110fbd9d21bb4fc7163af34d08286a2e846f6be03\n");

  TempDir dir;
  const OpensslKey publisher(dir.Path().string(), "publisher");
  const OpensslKey stranger(dir.Path().string(), "stranger");
  ReleaseClaim signed_claim = claim;
  signed_claim.signature = publisher.Sign(claim);
  const std::vector<TrustedKey> trusted = {*DecodePublicKey(stranger.PublicBase64()),
                                           *DecodePublicKey(publisher.PublicBase64())};
  EXPECT_EQ(AuthenticityFault(trusted, signed_claim, claim.sha256, 1234), std::nullopt);
  EXPECT_EQ(AuthenticityFault({trusted[0]}, signed_claim, claim.sha256, 1234),
            "its signature does not verify under any trusted publisher key");
  EXPECT_EQ(AuthenticityFault(trusted, signed_claim, claim.sha256, 1235), "the file has 1235 bytes, not the signed 1234");
  // The five lines say nothing of the installer's arguments: a release that
  // carries some, empty ones included, is not taken on this signature.
  for (const std::string arguments : {"/S", ""}) {
    ReleaseClaim with_arguments = signed_claim;
    with_arguments.silent_arguments = arguments;
    EXPECT_EQ(AuthenticityFault(trusted, with_arguments, claim.sha256, 1234),
              "its silent_arguments are not covered by its signature");
  }
}

// The second form binds every value that is acted on and an expiry date;
// a key marked " v2" takes nothing else.
TEST(ReleaseSignature, TheSecondFormCoversThePlatformArgumentsRolloutAndExpiry) {
  const std::string sha256 = "5891b5b522d5df086d0ff0b110fbd9d21bb4fc7163af34d08286a2e846f6be03";
  ReleaseClaim claim{"VINTREL-DEMO", "2.0.1", 1234, sha256, "", std::string("/S /D=C:\\App")};
  claim.platform = "windows";
  claim.expires = "2027-01-15T00:00:00Z";
  EXPECT_EQ(SignedMessage(claim),
            "updater release v2\nproduct_sku=VINTREL-DEMO\nplatform=windows\nversion=2.0.1\nsize=1234\nsha256=" +
                sha256 + "\nsilent_arguments=/S /D=C:\\App\nrollout=\nexpires=2027-01-15T00:00:00Z\n");

  TempDir dir;
  const OpensslKey publisher(dir.Path().string(), "publisher");
  const PublicKey key = *DecodePublicKey(publisher.PublicBase64());
  ReleaseClaim signed_claim = claim;
  signed_claim.signature = publisher.Sign(claim);
  constexpr char kNotVerified[] = "its signature does not verify under any trusted publisher key";
  for (const bool requires_v2 : {false, true}) {
    const std::vector<TrustedKey> trusted = {TrustedKey(key, requires_v2)};
    EXPECT_EQ(AuthenticityFault(trusted, signed_claim, sha256, 1234), std::nullopt) << requires_v2;
    // Each value of the claim changed in turn.
    const std::function<void(ReleaseClaim&)> changes[] = {
        [](ReleaseClaim& c) { c.product_sku = "OTHER"; },
        [](ReleaseClaim& c) { c.platform = "linux"; },
        [](ReleaseClaim& c) { c.version = "2.0.2"; },
        [](ReleaseClaim& c) { c.size = 1235; },
        [](ReleaseClaim& c) { c.sha256[0] = '6'; },
        [](ReleaseClaim& c) { c.silent_arguments = "/S"; },
        [](ReleaseClaim& c) { c.silent_arguments.reset(); },
        [](ReleaseClaim& c) { c.rollout = "50"; },
        [](ReleaseClaim& c) { c.expires = "2099-01-15T00:00:00Z"; },
    };
    for (const auto& change : changes) {
      ReleaseClaim changed = signed_claim;
      change(changed);
      EXPECT_EQ(AuthenticityFault(trusted, changed, changed.sha256, changed.size), kNotVerified)
          << SignedMessage(changed);
    }
    // The date stripped: the first form, which a marked key does not take.
    ReleaseClaim first_form{"VINTREL-DEMO", "2.0.1", 1234, sha256, "", std::nullopt};
    first_form.signature = publisher.Sign(first_form);
    EXPECT_EQ(AuthenticityFault(trusted, first_form, sha256, 1234),
              requires_v2 ? std::optional<std::string>(kNotVerified) : std::nullopt);
  }
  ReleaseClaim undated = signed_claim;
  undated.expires = "2027-01-15 00:00:00";
  EXPECT_EQ(AuthenticityFault({key}, undated, sha256, 1234),
            "its expires is not a date of the form YYYY-MM-DDTHH:MM:SSZ");
}

// Past its date by more than a day (a clock may be that wrong), a claim no
// longer counts; one without a date never expires.
TEST(ReleaseSignature, AClaimExpiresADayAfterItsDate) {
  ReleaseClaim claim{"SKU", "2.0", 1, std::string(64, 'a'), "", std::nullopt};
  EXPECT_EQ(ExpiryFault(claim, *ReadClaimDate("9999-12-31T23:59:59Z")), std::nullopt);
  claim.expires = "2027-01-15T00:00:00Z";
  const ClaimTime date = *ReadClaimDate(*claim.expires);
  for (const auto now : {date - std::chrono::hours(24 * 365 * 10), date, date + kExpiryGrace}) {
    EXPECT_EQ(ExpiryFault(claim, now), std::nullopt) << ClaimDateText(now);
  }
  EXPECT_EQ(ExpiryFault(claim, date + kExpiryGrace + std::chrono::seconds(1)),
            "the release information expired on 2027-01-15T00:00:00Z");
}

TEST(ClaimDate, IsReadWholeAndWrittenBackAlike) {
  for (const std::string text : {"1970-01-01T00:00:00Z", "2024-02-29T23:59:59Z", "2027-01-15T12:34:56Z",
                                 "0000-01-01T00:00:00Z", "9999-12-31T23:59:59Z", "2000-02-29T00:00:00Z",
                                 "0002-01-12T02:00:00Z", "1582-04-08T18:17:37Z", "0000-12-31T23:59:59Z"}) {
    const auto date = ReadClaimDate(text);
    ASSERT_TRUE(date) << text;
    EXPECT_EQ(ClaimDateText(*date), text);
  }
  EXPECT_EQ(ReadClaimDate("1970-01-02T00:00:01Z")->time_since_epoch(), std::chrono::seconds(86401));
  for (const std::string text :
       {"", "2027-01-15", "2027-01-15T00:00:00", "2027-01-15T00:00:00+00:00", "2027-01-15t00:00:00Z",
        "2027-1-15T00:00:00Z", "2027-13-01T00:00:00Z", "2027-00-01T00:00:00Z", "2023-02-29T00:00:00Z",
        "1900-02-29T00:00:00Z", "2027-04-31T00:00:00Z", "2027-01-15T24:00:00Z", "2027-01-15T00:60:00Z",
        "2027-01-15T00:00:60Z", "10000-01-01T00:00:00Z", "+027-01-15T00:00:00Z", "2027-01-15T00:00:00Z\n",
        "2027-01-15T00:00:0 Z"}) {
    EXPECT_FALSE(ReadClaimDate(text)) << text;
  }
}

}  // namespace
}  // namespace Vintrel::Engine
