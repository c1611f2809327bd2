/*
 * Runs a product's finders in the order they were added and stops at the first that yields a
 * version.
 */
#include "scanner/VersionFinder.h"

#include "log/Log.h"
#include "foundation/LocalProductInfo.h"

namespace Vintrel::Engine {

bool VersionFinderSet::FindVersion(std::string& version, bool& found) {
  found = false;
  version = kVersionUnknown;
  for (const auto& finder : finders_) {
    // Each finder gets its own flag, so a later miss cannot undo an earlier finder's hit.
    bool finder_found = false;
    const bool yielded = finder->FindVersion(version, finder_found);
    found = found || finder_found;
    if (yielded) return true;
  }
  if (!found) version = kVersionNotInstalled;
  UPDATER_LOG(kCategoryUpdateManager, kLogDebug, "VersionFinderSet: Didn't find any version number.");
  return false;
}

}  // namespace Vintrel::Engine
