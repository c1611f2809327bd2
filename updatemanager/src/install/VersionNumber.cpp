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
    if (i < parts.size() && !boost::conversion::try_lexical_convert(parts[i], part)) return 0;
    number = (number << 16) | part;
  }
  return number;
}

}  // namespace Vintrel::UpdateManager
