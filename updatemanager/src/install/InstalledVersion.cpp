/*
 * Stores one small record per SKU, holding the version text and a line end, and reads it back.
 * Reading creates nothing on disk; writing goes through StateSubfolder, which makes the folders
 * and refuses links.
 */
#include "install/InstalledVersion.h"

#include <boost/filesystem/operations.hpp>

#include "description/ProductDescription.h"
#include "foundation/StateSubfolder.h"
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
  // Must name the same folder and segment as RecordInstalledVersion, or records would be written
  // where no read finds them.
  return fs::path(*state) / "installed" / PathSegment(sku);
}

}  // namespace

std::optional<std::string> InstalledVersion(const std::string& sku) {
  const auto path = RecordPath(sku);
  if (!path) return std::nullopt;
  auto text = Platform::ReadRecordFile(path->string());
  if (!text) return std::nullopt;
  if (!text->empty() && text->back() == '\n') text->pop_back();
  // Text that does not parse as a version is treated like a missing record.
  if (!ReadVersion(*text)) return std::nullopt;
  return text;
}

bool RecordInstalledVersion(const std::string& sku, const std::string& version, std::string& error) {
  const auto folder = StateSubfolder("installed", error);
  if (!folder) return false;
  return Platform::WriteRecordFile((*folder / PathSegment(sku)).string(), version + "\n", error);
}

}  // namespace Vintrel::Engine
