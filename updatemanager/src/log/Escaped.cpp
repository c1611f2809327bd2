/*
 * Copies the text in one pass, byte by byte, putting printable escapes in place of control bytes.
 */
#include "log/Escaped.h"

namespace Vintrel::Engine {

std::string Escaped(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  static const char kHex[] = "0123456789abcdef";
  for (const char c : text) {
    // Read as unsigned, bytes from 0x80 up (UTF-8 sequences) pass unchanged; as negative chars
    // they would count as control bytes.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      escaped += c;
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\r') {
      escaped += "\\r";
    } else if (c == '\t') {
      escaped += "\\t";
    } else {
      escaped += "\\x";
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 0xF];
    }
  }
  return escaped;
}

}  // namespace Vintrel::Engine
