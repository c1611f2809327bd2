/*
 * Checks the list of deltas in a release element, in which an entry names the hash it starts from,
 * a link, a size and a hash of its own. JSON text goes through ReadReleaseElement to ReadDeltas,
 * which returns either the whole list or no value and a reason in its fault argument. SetDeltas
 * and ReleaseElementJson lead the other way. One test follows that path in both directions, and
 * the other breaks one thing at a time.
 */
#include "description/ReleaseDelta.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/JsonDocument.h"

namespace Vintrel::Engine {
namespace {

// 64 characters is the length of a SHA-256 in hex. The parentheses matter: braces would make a
// string of two characters.
const std::string kBase(64, 'a');
const std::string kPatch(64, 'b');

// An empty text leaves the member out altogether, which differs from passing "[]".
ReleaseElement ElementWith(const std::string& deltas) {
  return ReadReleaseElement(ParseJson(R"({"product_sku": "A")" + (deltas.empty() ? "" : R"(, "deltas": )" + deltas) + "}"));
}

// The arguments are pasted in as raw JSON, so callers bring their own quotes and can also pass a
// number or a list where text is expected.
std::string Entry(const std::string& from, const std::string& permalink, const std::string& size,
                  const std::string& sha256) {
  return R"({"from_sha256": )" + from + R"(, "permalink": )" + permalink + R"(, "size": )" + size +
         R"(, "sha256": )" + sha256 + "}";
}

TEST(ReleaseDeltaTest, WellFormedDeltasAreReadAndWrittenBack) {
  // One size is text and the other a number; both have to be read as integers, 77 and 88.
  const std::string good = Entry('"' + kBase + '"', R"("https://h/a.zst")", R"("77")", '"' + kPatch + '"');
  const std::string number_size = Entry('"' + kPatch + '"', R"("https://h/b.zst")", "88", '"' + kBase + '"');
  std::string fault;
  const auto read = ReadDeltas(ElementWith("[" + good + ", " + number_size + "]"), fault);
  ASSERT_TRUE(read) << fault;
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ((*read)[0].from_sha256, kBase);
  EXPECT_EQ((*read)[0].permalink, "https://h/a.zst");
  EXPECT_EQ((*read)[0].size, 77);
  EXPECT_EQ((*read)[0].sha256, kPatch);
  EXPECT_EQ((*read)[1].size, 88);

  // None at all, or an empty list: nothing to read, nothing wrong.
  for (const std::string none : {"", "[]"}) {
    const auto empty = ReadDeltas(ElementWith(none), fault);
    // Tests that a list came back at all; the next line tests that it is empty. No value would
    // mean a fault.
    ASSERT_TRUE(empty) << none;
    EXPECT_TRUE(empty->empty()) << none;
  }

  // Written back through the element's writer, and read again the same.
  ReleaseElement element = ElementWith("");
  SetDeltas(element, *read);
  const auto again = ReadDeltas(ReadReleaseElement(ParseJson(ReleaseElementJson(element))), fault);
  ASSERT_TRUE(again) << fault;
  ASSERT_EQ(again->size(), 2u);
  EXPECT_EQ((*again)[1].permalink, "https://h/b.zst");
  EXPECT_EQ((*again)[1].sha256, kBase);
  // Setting an empty list has to remove the member, not write it as an empty array.
  SetDeltas(element, {});
  EXPECT_EQ(ReleaseElementJson(element).find("deltas"), std::string::npos);
}

// Anything but a list of whole entries is left out as a whole, with why.
TEST(ReleaseDeltaTest, MalformedDeltasAreRefusedWithTheReason) {
  const std::string base = '"' + kBase + '"';
  const std::string patch = '"' + kPatch + '"';
  const std::string link = R"("https://h/a.zst")";
  std::string too_many = "[";
  // The loop runs to kMaxDeltas inclusive, giving one entry more than allowed. Each entry is well
  // formed, so only their number can be at fault.
  for (std::size_t i = 0; i <= kMaxDeltas; ++i) too_many += (i ? "," : "") + Entry(base, link, "1", patch);
  // The fault is a piece of the expected reason. The 64 capital letters have the right length, so
  // that case shows that hashes must be lower case. The \n in a link is decoded by the JSON parser
  // into a real line end, and "12x" shows that a size must be a number to its last character.
  const struct {
    std::string deltas;
    std::string fault;
  } cases[] = {
      {R"("https://h/a.zst")", "not a list"},
      {"{\"a\": 1}", "not a list"},
      {too_many + "]", "entries, more than"},
      {"[" + Entry(R"("ABC")", link, "1", patch) + "]", "from_sha256"},
      {"[" + Entry('"' + std::string(64, 'A') + '"', link, "1", patch) + "]", "from_sha256"},
      {"[" + Entry(base, link, "1", R"(["x"])") + "]", "sha256"},
      {"[" + Entry(base, R"("")", "1", patch) + "]", "permalink"},
      {"[" + Entry(base, R"("https://h/a\nb")", "1", patch) + "]", "permalink"},
      {"[" + Entry(base, link, "0", patch) + "]", "size"},
      {"[" + Entry(base, link, R"("-5")", patch) + "]", "size"},
      {"[" + Entry(base, link, R"("12x")", patch) + "]", "size"},
      {"[\"text\"]", "from_sha256"},
  };
  for (const auto& c : cases) {
    // Made anew for each case, so a reason left by the previous one cannot satisfy the check.
    std::string fault;
    EXPECT_FALSE(ReadDeltas(ElementWith(c.deltas), fault)) << c.deltas;
    EXPECT_NE(fault.find(c.fault), std::string::npos) << c.deltas << ": " << fault;
  }
}

}  // namespace
}  // namespace Vintrel::Engine
