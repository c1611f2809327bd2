// Standard base64 (RFC 4648, "+" and "/", padded with "="), strictly read:
// keys and signatures are written this way and nothing else is accepted.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Vintrel::Engine {

std::string EncodeBase64(const std::vector<unsigned char>& bytes);

// Nothing when `text` is not exactly the padded encoding of some bytes: a
// character outside the alphabet, a blank, a length that is not a multiple
// of four, misplaced padding, or padding bits that are not zero.
std::optional<std::vector<unsigned char>> DecodeBase64(const std::string& text);

}  // namespace Vintrel::Engine
