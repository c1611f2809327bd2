#include "install/InstalledVersion.h"

#include <boost/filesystem/operations.hpp>

#include "description/ProductDescription.h"
#include "install/VersionNumber.h"
#include "platform/KnownFolders.h"
#include "platform/RecordFile.h"

namespace Vintrel::Engine {

namespace fs = boost::filesystem;

namespace {

// <state folder>/installed/<the SKU as one escaped path segment>.
std::optional<fs::path> RecordPath(const std::string& sku) {
  const auto state = Platform::StateFolder();
  if (!state) return std::nullopt;
  return fs::path(*state) / "installed" / PathSegment(sku);
}

}  // namespace

std::optional<std::string> InstalledVersion(const std::string& sku) {
  const auto path = RecordPath(sku);
  if (!path) return std::nullopt;
  auto text = Platform::ReadRecordFile(path->string());
  if (!text) return std::nullopt;
  if (!text->empty() && text->back() == '\n') text->pop_back();
  if (!ReadVersion(*text)) return std::nullopt;
  return text;
}

bool RecordInstalledVersion(const std::string& sku, const std::string& version, std::string& error) {
  const auto path = RecordPath(sku);
  if (!path) {
    error = "the updater's state folder cannot be told";
    return false;
  }
  boost::system::error_code failure;
  for (const fs::path& folder : {path->parent_path().parent_path(), path->parent_path()}) {
    // A link planted in a folder's place would take the record wherever it
    // points.
    if (fs::is_symlink(fs::symlink_status(folder, failure))) {
      error = folder.string() + ": a symbolic link";
      return false;
    }
    if (fs::exists(folder, failure)) continue;
    fs::create_directory(folder, failure);
    if (!failure) fs::permissions(folder, fs::owner_all, failure);
    if (failure) {
      error = folder.string() + ": " + failure.message();
      return false;
    }
  }
  return Platform::WriteRecordFile(path->string(), version + "\n", error);
}

}  // namespace Vintrel::Engine
