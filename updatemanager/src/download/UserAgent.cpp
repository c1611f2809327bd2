/*
 * Builds the User-Agent text once, on the first call, and returns that same string ever after.
 */
#include "download/UserAgent.h"

#include "platform/OsVersion.h"

namespace Vintrel::Engine {

const std::string& UserAgent() {
  static const std::string text = std::string("Updater/") + UPDATER_VERSION + " (" + Platform::kPlatformName + "; " +
                                  Platform::kArchitectureName + ")";
  return text;
}

}  // namespace Vintrel::Engine
