/*
 * Passes on the platform layer's folder lookup, counting an empty path as a failure too.
 */
#include "foundation/KnownFolderPath.h"

namespace Vintrel::Engine {

bool KnownFolderPath(KnownFolder folder, std::string& path) {
  auto found = Platform::FindKnownFolder(folder);
  if (!found || found->empty()) return false;
  path = std::move(*found);
  return true;
}

}  // namespace Vintrel::Engine
