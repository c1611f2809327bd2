/*
 * Adds whichever outer quote an argument lacks; the size test keeps a lone quote from counting as
 * both ends.
 */
#include "platform/win32/Quoted.h"

namespace Vintrel::UpdateManager::Platform {

std::string Quoted(const std::string& argument) {
  std::string quoted = argument;
  if (quoted.empty() || quoted.front() != '"') quoted.insert(quoted.begin(), '"');
  if (quoted.size() < 2 || quoted.back() != '"') quoted.push_back('"');
  return quoted;
}

}  // namespace Vintrel::UpdateManager::Platform
