/*
 * Maps a status to its log text through a table indexed by the status's number.
 */
#include "foundation/ProductStatus.h"

namespace Vintrel::Engine {
namespace {

// The order must follow the enumeration's numbers: 6, DownloadError, picks "download error".
constexpr const char* kStatusTexts[] = {
    "unknown",
    "up-to-date",
    "update needed",
    "waiting for other downloads",
    "download in progress",
    "download paused",
    "download error",
    "installer available",
    "installer start",
    "install in progress",
    "install complete",
    "uninstaller start",
    "uninstall in progress",
    "uninstall complete",
    "latest update doesn't support this OS",
    "error",
};

}  // namespace

std::string StatusText(ProductStatus status) {
  // A negative number wraps to a huge one (-1 becomes 4294967295), so one comparison refuses both
  // ends.
  const auto index = static_cast<std::uint32_t>(status);
  if (index >= sizeof kStatusTexts / sizeof kStatusTexts[0]) return "<error state unknown>";
  return kStatusTexts[index];
}

}  // namespace Vintrel::Engine
