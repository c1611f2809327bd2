// Scanner: reads a scanner definition file (JSON) listing the products of
// the family that may be installed here, and finds a product's installed
// version with the scan rules the file gives it. Owned by the update
// manager and used from one thread at a time.
#pragma once

#include <boost/filesystem/path.hpp>
#include <boost/property_tree/ptree.hpp>
#include <map>
#include <string>
#include <vector>

#include "foundation/LocalProductInfo.h"
#include "scanner/VersionFinder.h"

namespace Vintrel::Engine {

class Scanner {
 public:
  // `platform` picks the "rules_<platform>" arrays and the per-platform
  // members of path values.
  Scanner(const boost::filesystem::path& definition, std::string platform);

  // Reads a definition file; an empty path gives false at once and keeps
  // the contents. Raises CException for a product naming an unknown macro.
  bool Load(const boost::filesystem::path& path);

  // The product's record with its installed version found now; a product
  // the file does not define comes back as (key, "", "not_installed").
  LocalProductInfo Find(const ProductKey& key);

  bool Loaded() const { return loaded_; }
  bool Defines(const ProductKey& key) const { return finders_.count(key) != 0; }
  const ProductKey& SelfKey() const { return self_key_; }
  const std::string& Version() const { return version_; }
  const std::vector<LocalProductInfo>& Products() const { return products_; }
  std::size_t FinderCount(const ProductKey& key) const;

 private:
  void Read(const boost::property_tree::ptree& definition);
  void AddProduct(const boost::property_tree::ptree& product);
  void AddRules(VersionFinderSet& set, const boost::property_tree::ptree* rules, const LocalProductInfo& record);
  std::string PathValue(const boost::property_tree::ptree& product, const boost::property_tree::ptree& macro,
                        const std::string& member, const LocalProductInfo& record) const;

  std::string platform_;
  std::vector<LocalProductInfo> products_;
  std::map<ProductKey, VersionFinderSet> finders_;
  bool loaded_ = false;
  ProductKey self_key_{"", ""};
  std::string version_;
  std::map<std::string, boost::property_tree::ptree> macros_;
};

// Replaces "<name>", "<sku>", "<product_id>", "<type>" and "<property>"
// tokens with the record's values; inserted text is never scanned again.
std::string SubstitutePlaceholders(const std::string& text, const LocalProductInfo& record);

}  // namespace Vintrel::Engine
