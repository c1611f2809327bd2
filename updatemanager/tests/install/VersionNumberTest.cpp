/*
 * Checks that ParseVersion packs two to four dotted numeric parts into one integer whose plain
 * comparison orders versions, and returns 0 for other texts.
 */
#include "install/VersionNumber.h"

#include <gtest/gtest.h>

namespace Vintrel::Engine {
namespace {

// Gives each part 16 bits with the first on top, so V(1, 2) is 0x0001000200000000. Parts are not
// checked and must stay within 65535.
constexpr std::uint64_t V(std::uint64_t a, std::uint64_t b, std::uint64_t c = 0, std::uint64_t d = 0) {
  return (a << 48) | (b << 32) | (c << 16) | d;
}

// "0.0" also yields 0, the same as a text that is no version. Leading zeros pass in "01.002" but
// not in the six-digit "000001".
TEST(ParseVersion, TurnsVersionTextsIntoNumbers) {
  const std::pair<std::string, std::uint64_t> cases[] = {
      {"1.2", V(1, 2)},
      {"1.2.3.4", V(1, 2, 3, 4)},
      {"1.2.3.4.5", 0},
      {"1.2.3.4.x", 0},
      {"1.0.0.0.\nLatest version of X: 9.0, newer than 5.0", 0},
      {"1.0\x1b[2J", 0},
      {"1.0\n", 0},
      {"0.0", 0},
      {"65535.65535.65535.65535", ~std::uint64_t{0}},
      {"+1.2", 0},
      {"-1.0", 0},
      {"1.-0", 0},
      {"000001.2", 0},
      {"01.002", V(1, 2)},
      {"1..2", 0},
      {"1.2.", 0},
      {"1.2.x", 0},
      {"70000.1", 0},
      {"1. 2", 0},
      {"1.2a", 0},
      {"1.2\xd0" "43144.", 0},
      {"1.\xff", 0},
      {"6.60-00011.2", 0},
      {"1.2+", 0},
      {"not_installed", 0},
      {"unknown", 0},
      {"7", 0},
      {"", 0},
      {".", 0},
  };
  for (const auto& [text, number] : cases) EXPECT_EQ(ParseVersion(text), number) << '"' << text << '"';
}

// As text, "1.2.10" would sort before "1.2.3".
TEST(ParseVersion, ComparesNumericallyPartByPart) {
  EXPECT_LT(ParseVersion("1.2.3"), ParseVersion("1.2.10"));
  EXPECT_GT(ParseVersion("2.0"), ParseVersion("1.9.9.9"));
  EXPECT_LT(ParseVersion("0.0"), ParseVersion("1.0"));
}

}  // namespace
}  // namespace Vintrel::Engine
