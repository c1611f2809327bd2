#include "description/Channel.h"

#include <algorithm>

namespace Vintrel::Engine {

bool IsChannelName(const std::string& name) {
  return !name.empty() && name.size() <= kMaxChannelLength && std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
         });
}

}  // namespace Vintrel::Engine
