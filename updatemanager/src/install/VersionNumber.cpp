#include "install/VersionNumber.h"

#include <boost/algorithm/string/split.hpp>
#include <boost/lexical_cast.hpp>
#include <vector>

namespace Vintrel::UpdateManager {

std::uint64_t ParseVersion(const std::string& text) { return ReadVersion(text).value_or(0); }

std::optional<std::uint64_t> ReadVersion(const std::string& text) {
  std::vector<std::string> parts;
  boost::algorithm::split(parts, text, [](char c) { return c == '.'; });
  if (parts.size() < 2) return std::nullopt;
  std::uint64_t number = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    std::uint16_t part = 0;
    // lexical_cast refuses anything but a leading sign and digits anyway, but
    // multiplies before it looks at a non-digit, which can overflow an int.
    if (i < parts.size() && parts[i].find_first_not_of("0123456789", parts[i].find_first_of("+-") == 0 ? 1 : 0) !=
                                std::string::npos) {
      return std::nullopt;
    }
    if (i < parts.size() && !boost::conversion::try_lexical_convert(parts[i], part)) return std::nullopt;
    number = (number << 16) | part;
  }
  return number;
}

}  // namespace Vintrel::UpdateManager
