// Version texts: ParseVersion, rollout shares, and platform limits through
// IsPlatformCompatible. The input is split at its first newline into the
// minimum and the maximum.
#include <string>

#include "FuzzSupport.h"
#include "description/ProductDescription.h"
#include "description/Rollout.h"
#include "install/VersionNumber.h"

using namespace Vintrel::Engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = (Fuzzing::SilenceLog(), true);
  (void)quiet;
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    ParseVersion(text);
  } catch (const std::exception&) {
    // Not a version: refused by design.
  }
  const auto share = RolloutShare(text);
  if (share && (*share < 0 || *share > kRolloutBuckets)) std::abort();
  const auto split = text.find('\n');
  ProductDescription description(LocalProductInfo(ProductKey("SKU-1"), "Product", "1.0"));
  description.platform_min_version = text.substr(0, split);
  description.platform_max_version = split == std::string::npos ? "" : text.substr(split + 1);
  description.IsPlatformCompatibleWith(Platform::OsVersion{10, 0, 0});
  description.IsPlatformCompatible();
  return 0;
}
