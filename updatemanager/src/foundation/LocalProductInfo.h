// LocalProductInfo: what this machine holds of a product, as the scanner
// found it or as a caller registered it. A value type.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <string>

#include "foundation/ProductKey.h"

namespace Vintrel::Engine {

// Version texts that stand where no version number exists.
constexpr char kVersionNotInstalled[] = "not_installed";
constexpr char kVersionUnknown[] = "unknown";

struct LocalProductInfo {
  LocalProductInfo(ProductKey product_key, std::string product_name, std::string product_version)
      : key(std::move(product_key)), name(std::move(product_name)), version(std::move(product_version)) {}

  ProductKey key;
  std::string name;
  std::string version;
  std::string uninstaller;
  bool uninstaller_exists = false;
  std::string install_dir;
  bool get_resources = true;
  boost::property_tree::ptree properties;
};

}  // namespace Vintrel::Engine
