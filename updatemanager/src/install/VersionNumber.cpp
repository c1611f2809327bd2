#include "install/VersionNumber.h"

#include <boost/algorithm/string/split.hpp>
#include <boost/lexical_cast.hpp>
#include <vector>

namespace Vintrel::UpdateManager {

std::uint64_t ParseVersion(const std::string& text) {
  std::vector<std::string> parts;
  boost::algorithm::split(parts, text, [](char c) { return c == '.'; });
  if (parts.size() < 2) return 0;
  std::uint64_t number = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    std::uint16_t part = 0;
    // lexical_cast refuses anything but a leading sign and digits anyway, but
    // multiplies before it looks at a non-digit, which can overflow an int.
    if (i < parts.size() && parts[i].find_first_not_of("0123456789", parts[i].find_first_of("+-") == 0 ? 1 : 0) !=
                                std::string::npos) {
      return 0;
    }
    if (i < parts.size() && !boost::conversion::try_lexical_convert(parts[i], part)) return 0;
    number = (number << 16) | part;
  }
  return number;
}

}  // namespace Vintrel::UpdateManager
