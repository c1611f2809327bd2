// Version texts as comparable numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Vintrel::Engine {

// "a.b[.c[.d]]" as a × 2^48 + b × 2^32 + c × 2^16 + d, each part decimal
// digits only (no sign) worth at most 65535. 0 for any other text: fewer
// than two parts or more than four, an empty part, or anything else in one.
std::uint64_t ParseVersion(const std::string& text);

// The same reading, with nothing instead of the 0 for a text it refuses.
std::optional<std::uint64_t> ReadVersion(const std::string& text);

}  // namespace Vintrel::Engine
