/*
 * Checks that StatusText gives each status a distinct text and any number outside the enumeration
 * one shared fallback.
 */
#include "foundation/ProductStatus.h"

#include <gtest/gtest.h>

#include <set>

namespace Vintrel::Engine {
namespace {

// Log lines and their readers tell statuses apart by their texts alone.
TEST(ProductStatus, EachStatusHasATextOfItsOwnAndNoOtherNumberHasOne) {
  const std::string unknown = "<error state unknown>";
  std::set<std::string> texts;
  // Relies on Error being the last status and on the values running from 0 without gaps.
  for (int value = 0; value <= static_cast<int>(ProductStatus::Error); ++value) {
    const std::string text = StatusText(static_cast<ProductStatus>(value));
    EXPECT_FALSE(text.empty()) << value;
    EXPECT_NE(text, unknown) << value;
    EXPECT_TRUE(texts.insert(text).second) << "another status also reads " << text;
  }
  // -1 and Error + 1 are the nearest numbers outside the range on either side.
  for (const int value : {-1, static_cast<int>(ProductStatus::Error) + 1, 1000}) {
    EXPECT_EQ(StatusText(static_cast<ProductStatus>(value)), unknown) << value;
  }
}

}  // namespace
}  // namespace Vintrel::Engine
