/*
 * Finds a version in one file, either in its version resource or in the "version" member of a JSON
 * document. The constructor expands the folder macro once, and both finders then work on the
 * stored path. Each reports first whether the file exists, so a caller can tell a missing file
 * from one without a readable version.
 */
#include "scanner/FileVersionFinder.h"

#include <boost/filesystem/operations.hpp>
#include <fstream>

#include "foundation/JsonDocument.h"
#include "foundation/FileDigest.h"
#include "log/Log.h"
#include "platform/FileStream.h"
#include "platform/FileVersion.h"
#include "scanner/FolderMacros.h"

namespace Vintrel::Engine {

namespace fs = boost::filesystem;

std::string ReadFileVersionText(const std::string& path) {
  const auto words = Platform::ReadFileVersion(path);
  if (!words) return "";
  return std::to_string((words->most_significant >> 16) & 0xFF) + "." +
         std::to_string(words->most_significant & 0xFF) + "." + std::to_string(words->least_significant >> 16) + "." +
         std::to_string(words->least_significant & 0xFFFF);
}

FileVersionFinder::FileVersionFinder(const std::string& path) : path_(ExpandFolderMacro(path)) {}

bool FileVersionFinder::FindVersion(std::string& version, bool& found) {
  found = PathExists(path_);
  if (!found) return false;
  const std::string text = ReadFileVersionText(path_.string());
  if (text.empty()) return false;
  version = text;
  UPDATER_LOG(kCategoryUpdateManager, kLogDebug, "FileVersion: Found version " << version << " for item " << path_.string());
  return true;
}

bool JsonVersionFinder::FindVersion(std::string& version, bool& found) {
  found = PathExists(path_);
  if (!found) return false;
  // A file that cannot be opened, bad syntax and a missing "version" member all end in the one
  // handler, since each raises a ptree_error.
  try {
    std::ifstream in;
    Platform::OpenFileStream(in, path_.string());
    if (!in.is_open()) throw boost::property_tree::json_parser_error("cannot open file", path_.string(), 0);
    version = ReadJson(in, path_.string()).get<std::string>("version");
  } catch (const boost::property_tree::ptree_error& e) {
    UPDATER_LOG(kCategoryUpdateManager, kLogWarning, "Bad json syntax in file '" << path_.string() << "': " << e.what());
    return false;
  }
  if (version.empty()) return false;
  UPDATER_LOG(kCategoryUpdateManager, kLogDebug, "JsonVersion: Found version " << version << " for item " << path_.string());
  return true;
}

}  // namespace Vintrel::Engine
