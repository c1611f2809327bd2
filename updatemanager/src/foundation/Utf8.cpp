/*
 * Converts between UTF-8 bytes and wide strings, going through one code point at a time. Decoding
 * gives up on the whole text at the first malformed sequence, so a caller never gets a partial
 * result. Both directions handle a 16-bit wchar_t, where a code point above 0xFFFF takes two
 * units.
 */
#include "foundation/Utf8.h"

namespace Vintrel::Engine {

std::optional<std::wstring> DecodeUtf8(const std::string& text) {
  std::wstring out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t point = 0;
    if (lead < 0x80) {
      length = 1;
      point = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      point = lead & 0x07;
    } else {
      return std::nullopt;
    }
    // Keeps the reads of text[i + k] below in range when the text ends in the middle of a
    // sequence.
    if (i + length > text.size()) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      point = (point << 6) | (next & 0x3F);
    }
    // The smallest code point each length may carry, indexed by length. Bytes C0 AF decode to
    // 0x2F, which is below 0x80 and so refused: one character must not have two spellings.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < kSmallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return std::nullopt;
    if (sizeof(wchar_t) == 2 && point > 0xFFFF) {
      // For U+1F600 the remainder is 0xF600, which gives the pair D83D DE00.
      point -= 0x10000;
      out.push_back(static_cast<wchar_t>(0xD800 + (point >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + (point & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(point));
    }
    i += length;
  }
  return out;
}

std::string EncodeUtf8(const std::wstring& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t point = static_cast<char32_t>(text[i]);
    if (sizeof(wchar_t) == 2 && point >= 0xD800 && point <= 0xDBFF && i + 1 < text.size()) {
      // Joins the pair again and steps past its second unit: D83D DE00 becomes 0x10000 + 0xF400 +
      // 0x200, or 0x1F600.
      point = 0x10000 + ((point - 0xD800) << 10) + (static_cast<char32_t>(text[++i]) - 0xDC00);
    }
    if (point < 0x80) {
      out.push_back(static_cast<char>(point));
    } else if (point < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (point >> 6)));
      out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else if (point < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (point >> 12)));
      out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (point >> 18)));
      out.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    }
  }
  return out;
}

}  // namespace Vintrel::Engine
