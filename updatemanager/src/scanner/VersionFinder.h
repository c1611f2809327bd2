// Version finders: each answers which version of a product is installed,
// from one place (a file's version resource, a JSON file, a registry value
// naming a folder). A set tries its finders in order; the first that yields
// a version wins. Run from one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Vintrel::Engine {

class VersionFinder {
 public:
  virtual ~VersionFinder() = default;
  // True when it wrote a version into `version`; `found` tells whether what
  // it looks at exists, whether or not a version could be read from it.
  virtual bool FindVersion(std::string& version, bool& found) = 0;
};

class VersionFinderSet : public VersionFinder {
 public:
  void Add(std::unique_ptr<VersionFinder> finder) { finders_.push_back(std::move(finder)); }
  std::size_t Size() const { return finders_.size(); }

  // "unknown" when something was found without a version, "not_installed"
  // when nothing was found.
  bool FindVersion(std::string& version, bool& found) override;

 private:
  std::vector<std::unique_ptr<VersionFinder>> finders_;
};

}  // namespace Vintrel::Engine
