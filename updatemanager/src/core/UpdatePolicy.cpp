/*
 * Judges download attempts and offered versions by comparison alone, keeping no state between
 * calls; versions are compared in parsed form, not as texts.
 */
#include "core/UpdatePolicy.h"

#include "install/InstalledVersion.h"
#include "install/VersionNumber.h"

namespace Vintrel::Engine {

bool AttemptProgressed(std::int64_t on_disk, std::int64_t at_launch, DownloadFailure failure) {
  return on_disk > at_launch && failure != DownloadFailure::TooSlow;
}

std::string InstalledVersionOf(const std::string& sku, const std::string& given) {
  const std::string product = given.empty() ? "0.0" : given;
  const auto recorded = InstalledVersion(sku);
  // On a tie the product's own text is returned, since only a strictly newer record replaces it.
  return recorded && ParseVersion(*recorded) > ParseVersion(product) ? *recorded : product;
}

bool OffersRollback(const std::string& latest, const std::string& installed) {
  const auto version = ReadVersion(latest);
  return version && *version < ParseVersion(installed);
}

}  // namespace Vintrel::Engine
