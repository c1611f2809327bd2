// Whether a name from outside holds a control character (below 0x20, or
// DEL), which would reach file names as it stands.
#pragma once

#include <algorithm>
#include <string>

namespace Vintrel::Engine {

inline bool HasControlCharacter(const std::string& text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7f'; });
}

}  // namespace Vintrel::Engine
