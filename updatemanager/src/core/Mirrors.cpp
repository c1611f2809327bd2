/*
 * Filters a release's mirrors through the same DownloadFileName test that LaunchDownload puts to
 * the main address; those that pass keep their order, and duplicates stay.
 */
#include "core/Mirrors.h"

#include "core/UpdateEngine.h"
#include "download/HttpHeaderText.h"
#include "log/Log.h"

namespace Vintrel::Engine {

std::vector<std::string> UsableMirrors(const std::vector<std::string>& mirrors) {
  std::vector<std::string> usable;
  for (const auto& mirror : mirrors) {
    if (DownloadFileName(mirror)) {
      usable.push_back(mirror);
    } else {
      UPDATER_LOG(kCategoryUpdateManager, kLogError,
                  "Refusing the mirror " << WithoutPassword(mirror) << ": it names no usable file");
    }
  }
  return usable;
}

}  // namespace Vintrel::Engine
