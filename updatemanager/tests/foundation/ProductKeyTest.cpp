/*
 * Checks that product keys sort by id and then by type, byte by byte, both when compared directly
 * and as the keys of a map.
 */
#include "foundation/ProductKey.h"

#include <gtest/gtest.h>

#include <map>

namespace Vintrel::Engine {
namespace {

TEST(ProductKey, OrdersByIdThenTypeAsByteStrings) {
  const struct {
    ProductKey smaller;
    ProductKey larger;
  } cases[] = {
      {{"10", "soft"}, {"9", "soft"}},
      {{"7", "firmware"}, {"7", "soft"}},
      {{"A", "zzz"}, {"B", "aaa"}},
      {{"SKU", "soft"}, {"sku", "soft"}},
      {{"", "soft"}, {"0", ""}},
  };
  // Ids are not compared as numbers: "10" comes before "9" because '1' is less than '9'. Upper
  // case sorts before lower case.
  for (const auto& c : cases) {
    EXPECT_TRUE(c.smaller < c.larger) << c.smaller.id << "/" << c.smaller.type;
    EXPECT_FALSE(c.larger < c.smaller) << c.larger.id << "/" << c.larger.type;
    EXPECT_NE(c.smaller, c.larger);
  }
  EXPECT_EQ(ProductKey("42"), ProductKey("42", "soft"));
  // Equal keys must not be less than each other, or a map would hold both.
  EXPECT_FALSE(ProductKey("42") < ProductKey("42", "soft"));
}

TEST(ProductKey, KeysAMapInItsOrder) {
  std::map<ProductKey, int> products{{{"9"}, 1}, {{"10"}, 2}, {{"10", "firmware"}, 3}};
  std::vector<std::string> order;
  for (const auto& [key, value] : products) order.push_back(key.id + "/" + key.type);
  EXPECT_EQ(order, (std::vector<std::string>{"10/firmware", "10/soft", "9/soft"}));
}

}  // namespace
}  // namespace Vintrel::Engine
