/*
 * Checks channel names against fixed ASCII ranges, whatever the locale.
 */
#include "description/Channel.h"

#include <algorithm>

namespace Vintrel::Engine {

bool IsChannelName(const std::string& name) {
  const auto alphanumeric = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  // The empty test must come first: front() on an empty string is undefined.
  return !name.empty() && name.size() <= kMaxChannelLength && alphanumeric(name.front()) &&
         std::all_of(name.begin(), name.end(), [&](char c) { return alphanumeric(c) || c == '-' || c == '_'; });
}

}  // namespace Vintrel::Engine
