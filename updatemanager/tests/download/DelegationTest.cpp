// A reply's delegations: read strictly (anything but a short list of such
// objects refuses the reply's releases, with the reason), and counted only
// when a trusted key signed them and their date has not passed.
#include "download/Delegation.h"

#include <gtest/gtest.h>

#include "download/Base64.h"
#include "foundation/JsonDocument.h"
#include "support/OpensslKey.h"
#include "support/TempDir.h"

namespace Vintrel::Engine {
namespace {

using Testing::OpensslKey;
using Testing::TempDir;

const std::string kKey = EncodeBase64(std::vector<unsigned char>(32, 7));
const std::string kSignature = EncodeBase64(std::vector<unsigned char>(64, 9));

std::string Entry(const std::string& key = kKey, const std::string& expires = "2027-01-15T00:00:00Z",
                  const std::string& signature = kSignature) {
  return R"({"key": ")" + key + R"(", "expires": ")" + expires + R"(", "signature": ")" + signature + R"("})";
}

Delegations Read(const std::string& list) { return ReadDelegations(ParseJson(R"({"delegations": )" + list + "}")); }

TEST(Delegations, AnythingButAShortListOfSuchObjectsIsAFault) {
  EXPECT_EQ(ReadDelegations(ParseJson(R"({"resources": []})")).fault, std::nullopt);
  EXPECT_EQ(Read("[]").entries.size(), 0u);
  const auto two = Read("[" + Entry() + ", " + Entry() + "]");
  EXPECT_EQ(two.fault, std::nullopt);
  ASSERT_EQ(two.entries.size(), 2u);
  EXPECT_EQ(two.entries[1].key, kKey);

  std::string seventeen = "[" + Entry();
  for (int i = 1; i < 17; ++i) seventeen += ", " + Entry();
  seventeen += "]";
  const std::pair<std::string, std::string> bad[] = {
      {R"("text")", "its delegations are not a list"},
      {"{\"a\": " + Entry() + "}", "its delegations are not a list"},
      {seventeen, "it carries 17 delegations, more than 16"},
      {"[\"text\"]", "delegation 1 is not an object of texts \"key\", \"expires\" and \"signature\""},
      {"[" + Entry() + R"(, {"key": ")" + kKey + R"(", "expires": "2027-01-15T00:00:00Z"}])",
       "delegation 2 is not an object of texts \"key\", \"expires\" and \"signature\""},
      {R"([{"key": {"nested": "x"}, "expires": "2027-01-15T00:00:00Z", "signature": "x"}])",
       "delegation 1 is not an object of texts \"key\", \"expires\" and \"signature\""},
      {"[" + Entry("c2hvcnQ=") + "]", "delegation 1 names no key (standard base64 of 32 bytes)"},
      {"[" + Entry(kKey, "2027-01-15") + "]", "delegation 1 has no date of the form YYYY-MM-DDTHH:MM:SSZ"},
      {"[" + Entry(kKey, "10000-01-01T00:00:00Z") + "]", "delegation 1 has no date of the form YYYY-MM-DDTHH:MM:SSZ"},
      {"[" + Entry(kKey, "2027-01-15T00:00:00Z", "c2ln") + "]",
       "delegation 1 has no signature (standard base64 of 64 bytes)"},
  };
  for (const auto& [list, fault] : bad) {
    const Delegations read = Read(list);
    EXPECT_EQ(read.fault, fault) << list;
    EXPECT_TRUE(read.entries.empty()) << list;
  }
}

// The message is fixed text, signed here by the openssl command; a key
// counts while its delegation is signed by a trusted key and in date.
TEST(Delegations, AKeyCountsWhileATrustedKeyVouchesForIt) {
  TempDir dir;
  const OpensslKey root(dir.Path().string(), "root");
  const OpensslKey stranger(dir.Path().string(), "stranger");
  const OpensslKey release(dir.Path().string(), "release");
  Delegation entry{release.PublicBase64(), "2027-01-15T00:00:00Z", ""};
  EXPECT_EQ(DelegationMessage(entry),
            "updater delegation v1\nkey=" + release.PublicBase64() + "\nexpires=2027-01-15T00:00:00Z\n");
  entry.signature = root.SignBase64(DelegationMessage(entry));
  Delegation foreign = entry;
  foreign.signature = stranger.SignBase64(DelegationMessage(entry));
  Delegation moved = entry;
  moved.expires = "2028-01-15T00:00:00Z";

  const std::vector<TrustedKey> trusted = {*DecodePublicKey(root.PublicBase64())};
  const ClaimTime date = *ReadClaimDate("2027-01-15T00:00:00Z");
  const auto keys = WithDelegatedKeys(trusted, {foreign, moved, entry}, date + std::chrono::hours(24));
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[1].key, *DecodePublicKey(release.PublicBase64()));
  EXPECT_TRUE(keys[1].requires_v2);
  EXPECT_EQ(WithDelegatedKeys(trusted, {entry}, date + std::chrono::hours(24) + std::chrono::seconds(1)).size(), 1u);
  EXPECT_EQ(WithDelegatedKeys({}, {entry}, date).size(), 0u) << "no trusted key, nothing delegated";
}

}  // namespace
}  // namespace Vintrel::Engine
