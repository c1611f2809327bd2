#include "install/VersionNumber.h"

#include <boost/algorithm/string/split.hpp>
#include <string>
#include <vector>

namespace Vintrel::Engine {

std::uint64_t ParseVersion(const std::string& text) { return ReadVersion(text).value_or(0); }

std::optional<std::uint64_t> ReadVersion(const std::string& text) {
  std::vector<std::string> parts;
  boost::algorithm::split(parts, text, [](char c) { return c == '.'; });
  // Read whole: a fifth part, a sign or anything else past the digits would
  // otherwise be passed on as part of a version that was never read.
  if (parts.size() < 2 || parts.size() > 4) return std::nullopt;
  std::uint64_t number = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    std::uint32_t part = 0;
    if (i < parts.size()) {
      const std::string& digits = parts[i];
      if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
      }
      part = static_cast<std::uint32_t>(std::stoul(digits));
      if (part > 0xFFFF) return std::nullopt;
    }
    number = (number << 16) | part;
  }
  return number;
}

}  // namespace Vintrel::Engine
