#include <gtest/gtest.h>

#include <string>

#include "description/ReleaseElement.h"
#include "foundation/JsonDocument.h"

namespace Vintrel::Engine {
namespace {

// A reply a newer tool wrote: every member this one knows, and some it does
// not (in an element and at the top), of every kind JSON has.
constexpr char kReply[] = R"({"resources": [{
  "product_sku": "A", "product_id": "1", "name": "Product A", "version": "2.0",
  "permalink": "https://h/files/a.exe", "resources_site_link": "https://h/a",
  "release_notes_html": "<p>new</p>", "platform_min_version": "6.1", "platform_max_version": "10",
  "platform_display_version": "7", "size": 1234, "checksum": "md5", "sha256": "sha", "signature": "sig",
  "silent_arguments": "/S", "rollout": "12.5", "expires": "2030-01-01T00:00:00Z",
  "mirrors": ["https://m/a.exe", "https://n/a.exe"],
  "links": {"product_page": {"href": "https://h/page"}},
  "rollout_halted": true,
  "deltas": [{"from_sha256": "base", "permalink": "https://h/a.patch", "size": "77", "sha256": "p"}],
  "channel": "beta"}],
 "delegations": [{"key": "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=",
                  "expires": "2031-01-01T00:00:00Z",
                  "signature": "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+Pw=="}],
 "notice": "kept"})";

TEST(ReleaseElementTest, ARewriteKeepsEveryMemberKnownOrNot) {
  const ReleaseReply read = ReadReleaseReply(ParseJson(kReply));
  ASSERT_EQ(read.resources.size(), 1u);
  const ReleaseReply again = ReadReleaseReply(ParseJson(ReleaseReplyJson(read)));
  ASSERT_EQ(again.resources.size(), 1u);
  const ReleaseElement& element = again.resources.front();
  EXPECT_EQ(element.product_sku, "A");
  EXPECT_EQ(element.name, "Product A");
  EXPECT_EQ(element.size, "1234");
  EXPECT_EQ(element.expires, "2030-01-01T00:00:00Z");
  EXPECT_EQ(element.rollout_halted, true);
  // A flag, written as JSON's own true.
  EXPECT_NE(ReleaseReplyJson(again).find(R"("rollout_halted":true)"), std::string::npos);
  ASSERT_TRUE(element.mirrors);
  EXPECT_EQ(element.mirrors->entries.size(), 2u);
  EXPECT_EQ(element.others.get<std::string>("links.product_page.href"), "https://h/page");
  EXPECT_EQ(element.others.get_child("deltas").front().second.get<std::string>("from_sha256"), "base");
  EXPECT_EQ(element.Other("channel"), "beta");
  ASSERT_EQ(again.delegations.size(), 1u);
  EXPECT_EQ(again.delegations.front().expires, "2031-01-01T00:00:00Z");
  EXPECT_EQ(again.others.get<std::string>("notice"), "kept");
  // The size stays a number, as the updater reads it most strictly.
  EXPECT_NE(ReleaseReplyJson(again).find(R"("size":1234)"), std::string::npos);
}

// The reader judges nothing: what is missing is missing, what is not a text
// reads as the property tree reads it, and each reader of the element
// decides.
TEST(ReleaseElementTest, TheReaderTakesWhatIsThere) {
  const ReleaseElement element = ReadReleaseElement(
      ParseJson(R"({"product_sku": "A", "name": {"x": "y"}, "mirrors": "none", "version": "1", "version": "2"})"));
  EXPECT_EQ(element.product_sku, "A");
  EXPECT_FALSE(element.permalink);
  EXPECT_EQ(element.name, "");
  EXPECT_EQ(element.version, "1");
  ASSERT_TRUE(element.mirrors);
  EXPECT_FALSE(element.mirrors->is_list);

  const ReleaseElement listed = ReadReleaseElement(ParseJson(R"({"mirrors": ["u", 5, {"a": "b"}, ""]})"));
  ASSERT_TRUE(listed.mirrors);
  ASSERT_EQ(listed.mirrors->entries.size(), 4u);
  EXPECT_EQ(listed.mirrors->entries[0], "u");
  EXPECT_EQ(listed.mirrors->entries[1], "5");
  EXPECT_FALSE(listed.mirrors->entries[2]);
  EXPECT_FALSE(listed.mirrors->entries[3]);

  EXPECT_THROW(ReadReleaseReply(ParseJson(R"({"release": []})")), boost::property_tree::ptree_error);
}

}  // namespace
}  // namespace Vintrel::Engine
