// Finders that read a version from a file: its version resource, or the
// "version" member of a JSON document.
#pragma once

#include <boost/filesystem/path.hpp>
#include <string>

#include "scanner/VersionFinder.h"

namespace Vintrel::Engine {

class FileVersionFinder : public VersionFinder {
 public:
  // Expands a leading folder macro in `path`.
  explicit FileVersionFinder(const std::string& path);
  bool FindVersion(std::string& version, bool& found) override;
  const boost::filesystem::path& Path() const { return path_; }

 protected:
  boost::filesystem::path path_;
};

class JsonVersionFinder : public FileVersionFinder {
 public:
  using FileVersionFinder::FileVersionFinder;
  bool FindVersion(std::string& version, bool& found) override;
};

// The version text of a file's version resource: major and minor are each
// the low 8 bits of their word. Empty when the file has none.
std::string ReadFileVersionText(const std::string& path);

}  // namespace Vintrel::Engine
