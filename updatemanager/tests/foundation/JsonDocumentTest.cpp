/*
 * Checks how ParseJson limits a document's bytes, nesting depth and number of values, and how it
 * treats text that is not JSON. Two helpers build input that sits exactly on a limit or one past
 * it, so a limit that is off by one fails a test. Limits and syntax errors are reported the same
 * way, as json_parser_error, which also carries the source name passed in by the caller.
 */
#include "foundation/JsonDocument.h"

#include <gtest/gtest.h>

#include <sstream>

namespace Vintrel::Engine {
namespace {

namespace pt = boost::property_tree;

// The depth counts brackets only: Nested(2) gives "[[1]]".
std::string Nested(int depth, const std::string& inner = "1") {
  return std::string(static_cast<std::size_t>(depth), '[') + inner + std::string(static_cast<std::size_t>(depth), ']');
}

// An array whose elements and itself make `count` values.
std::string Values(std::size_t count) {
  // The array and its first 0 are already two values, so the loop starts at 2: Values(4) gives
  // "[0,0,0]". A count below 2 still gives "[0]".
  std::string text = "[0";
  for (std::size_t i = 2; i < count; ++i) text += ",0";
  return text + "]";
}

TEST(JsonDocument, AcceptsDocumentsWithinTheLimits) {
  const std::string accepted[] = {
      R"({"size": "10", "nested": {"a": ["x", "y"]}})",
      Nested(kMaxJsonDepth),
      // Brackets inside strings are text, not nesting.
      R"({"text": ")" + std::string(1000, '[') + R"(\"[[["})",
  };
  for (const auto& text : accepted) EXPECT_NO_THROW(ParseJson(text)) << text.substr(0, 80);
  EXPECT_EQ(ParseJson(R"({"size": "10"})").get<std::string>("size"), "10");
}

TEST(JsonDocument, RefusesHostileAndInvalidDocuments) {
  // The quotes and brackets around the long string put it four bytes over kMaxJsonBytes.
  const std::pair<const char*, std::string> refused[] = {
      {"one level too deep", Nested(kMaxJsonDepth + 1)},
      {"objects too deep", std::string(100, '{') + "}"},
      {"stack-busting depth", std::string(200000, '[')},
      {"too large", "[\"" + std::string(kMaxJsonBytes, 'a') + "\"]"},
      {"too many values", Values(kJsonDocumentLimits.values + 1)},
      {"not JSON", "size=10"},
      {"empty", ""},
  };
  for (const auto& [name, text] : refused) {
    EXPECT_THROW(ParseJson(text, "doc.json"), pt::json_parser_error) << name;
  }
}

TEST(JsonDocument, AResourcesReplyHasLimitsOfItsOwn) {
  const std::string fitting = Values(kResourcesReplyLimits.values);
  EXPECT_NO_THROW(ParseJson(fitting, "", kResourcesReplyLimits));
  EXPECT_THROW(ParseJson(Values(kResourcesReplyLimits.values + 1), "", kResourcesReplyLimits), pt::json_parser_error);
  const std::string large = "[\"" + std::string(kResourcesReplyLimits.bytes, 'a') + "\"]";
  EXPECT_THROW(ParseJson(large, "", kResourcesReplyLimits), pt::json_parser_error);
  // The same text passes under the default limits, so the refusal above comes from the reply's
  // smaller byte limit.
  EXPECT_NO_THROW(ParseJson(large));
  // Commas inside strings are text.
  EXPECT_NO_THROW(ParseJson("[\"" + std::string(100000, ',') + "\"]", "", kResourcesReplyLimits));
}

TEST(JsonDocument, ErrorsNameTheirSource) {
  try {
    ParseJson("{\"a\": }", "/tmp/x.confirm");
    FAIL() << "accepted invalid JSON";
  } catch (const pt::json_parser_error& e) {
    EXPECT_EQ(e.filename(), "/tmp/x.confirm");
  }
  std::istringstream deep(std::string(70, '['));
  EXPECT_THROW(ReadJson(deep, "stream"), pt::json_parser_error);
}

}  // namespace
}  // namespace Vintrel::Engine
