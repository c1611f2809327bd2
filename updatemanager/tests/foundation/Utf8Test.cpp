/*
 * Checks that DecodeUtf8 turns valid text into wide characters, refuses malformed text with
 * nullopt, and that EncodeUtf8 restores the same bytes.
 */
#include "foundation/Utf8.h"

#include <gtest/gtest.h>

namespace Vintrel::Engine {
namespace {

TEST(Utf8, DecodesOnlyValidText) {
  // The refused rows cover a stray byte, a cut-off sequence, an overlong form, a surrogate and a
  // value past U+10FFFF.
  const std::pair<std::string, std::optional<std::wstring>> cases[] = {
      {"plain", L"plain"},
      {"caf\xc3\xa9", L"caf\u00e9"},
      {"\xe2\x82\xac", L"\u20ac"},
      {"\xf0\x9f\x98\x80", L"\U0001F600"},
      {"", L""},
      {"\xff", std::nullopt},
      {"\xc3", std::nullopt},
      {"\xc0\xaf", std::nullopt},
      {"\xed\xa0\x80", std::nullopt},
      {"\xf4\x90\x80\x80", std::nullopt},
  };
  for (const auto& [text, wide] : cases) {
    EXPECT_EQ(DecodeUtf8(text), wide) << text;
    if (wide) {
      EXPECT_EQ(EncodeUtf8(*wide), text);
    }
  }
}

}  // namespace
}  // namespace Vintrel::Engine
