// A resources reply, as the server would send it, through parsing, the
// matching of its elements and AddResourceServerInfo.
#include <boost/property_tree/json_parser.hpp>
#include <map>

#include "FuzzSupport.h"
#include "foundation/JsonDocument.h"
#include "description/ProductDescription.h"

using namespace Vintrel::Engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = (Fuzzing::KeepStateInScratch(), Fuzzing::SilenceLog(), true);
  (void)quiet;
  boost::property_tree::ptree reply;
  try {
    reply = ParseJson(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const boost::property_tree::json_parser_error&) {
    return 0;
  }
  std::map<ProductKey, ProductDescription> products;
  for (const char* id : {"SKU-1", "42", "B"}) {
    LocalProductInfo local(ProductKey(id), id[0] == 'B' ? "" : "Product", "1.0");
    products.emplace(local.key, ProductDescription(local));
  }
  MatchResourceElements(reply, "soft", [&](const ProductKey& key) -> ProductDescription* {
    const auto found = products.find(key);
    return found == products.end() ? nullptr : &found->second;
  });
  for (const auto& [key, description] : products) {
    description.IsPlatformCompatibleWith(Platform::OsVersion{6, 1, 1});
  }
  return 0;
}
