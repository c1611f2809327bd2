// Where a product's installer is saved, and the folders made for it.
#include "core/UpdateEngine.h"

#include <boost/filesystem/operations.hpp>

#include "foundation/ControlCharacters.h"
#include "log/Log.h"

namespace Vintrel::Engine {

namespace fs = boost::filesystem;

std::optional<std::string> DownloadFileName(const std::string& url) {
  std::string path = url.substr(0, url.find_first_of("?#"));
  const auto scheme_end = path.find("://");
  if (scheme_end != std::string::npos) {
    // The host is no file name: "http://host" has no path at all.
    const auto path_start = path.find('/', scheme_end + 3);
    if (path_start == std::string::npos) return std::nullopt;
    path.erase(0, path_start);
  }
  const auto slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || name.find('\\') != std::string::npos ||
      HasControlCharacter(name)) {
    return std::nullopt;
  }
  return name;
}

fs::path UpdateEngine::DownloadPathFor(const ProductKey& key, const std::string& url) const {
  const auto name = DownloadFileName(url);
  if (!name) return {};
  return fs::path(download_dir_) / kDownloadFolder / PathSegment(key.id) / *name;
}

bool UpdateEngine::CreateDownloadFolder(const fs::path& file) {
  const fs::path dir = file.parent_path();
  if (dir.empty()) return true;
  // The product's folder and the updater's folder above it, owner-only, and
  // the Downloads folder when the folder that contains it exists; a
  // symbolic link in the updater's place is never followed.
  const fs::path own = dir.parent_path();
  const fs::path downloads = own.parent_path();
  try {
    if (fs::is_symlink(own) || fs::is_symlink(dir)) {
      UPDATER_LOG(kCategoryUpdateManager, kLogError, "Can't create download dir '" << dir << "'.");
      return false;
    }
    if (fs::exists(dir) || !fs::exists(downloads.parent_path())) return true;
    for (const fs::path& level : {downloads, own, dir}) {
      if (fs::exists(level)) continue;
      if (!fs::create_directory(level)) {
        UPDATER_LOG(kCategoryUpdateManager, kLogError, "Can't create download dir '" << dir << "'.");
        return false;
      }
      if (level != downloads) fs::permissions(level, fs::owner_all);
    }
  } catch (const fs::filesystem_error& e) {
    UPDATER_LOG(kCategoryUpdateManager, kLogError, "Can't create download dir '" << dir << "': " << e.what());
    return false;
  }
  return true;
}

}  // namespace Vintrel::Engine
