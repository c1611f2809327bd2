/*
 * Builds the path of one subfolder under the updater's state folder, checking and creating the
 * state folder first and then the subfolder. The first failure ends the walk with a reason in
 * `error`.
 */
#include "foundation/StateSubfolder.h"

#include <boost/filesystem/operations.hpp>

#include "platform/KnownFolders.h"

namespace Vintrel::Engine {

namespace fs = boost::filesystem;

std::optional<fs::path> StateSubfolder(const std::string& name, std::string& error) {
  const auto state = Platform::StateFolder();
  if (!state) {
    error = "the updater's state folder cannot be told";
    return std::nullopt;
  }
  const fs::path subfolder = fs::path(*state) / name;
  boost::system::error_code failure;
  // Parent first, because create_directory makes a single level and fails when the parent is
  // missing.
  for (const fs::path& folder : {subfolder.parent_path(), subfolder}) {
    // Looked at before fs::exists, which follows links and would accept one that leads to a real
    // folder.
    if (fs::is_symlink(fs::symlink_status(folder, failure))) {
      error = folder.string() + ": a symbolic link";
      return std::nullopt;
    }
    if (fs::exists(folder, failure)) continue;
    fs::create_directory(folder, failure);
    if (!failure) fs::permissions(folder, fs::owner_all, failure);
    if (failure) {
      error = folder.string() + ": " + failure.message();
      return std::nullopt;
    }
  }
  return subfolder;
}

}  // namespace Vintrel::Engine
