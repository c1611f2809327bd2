// ProductStatus: where a followed product stands, from "unknown" to "error".
// The numbers and texts are fixed: they appear in log lines.
#pragma once

#include <cstdint>
#include <string>

namespace Vintrel::Engine {

enum class ProductStatus : std::int32_t {
  Unknown = 0,
  UpToDate = 1,
  UpdateNeeded = 2,
  WaitingForOtherDownloads = 3,
  DownloadInProgress = 4,
  DownloadPaused = 5,
  DownloadError = 6,
  InstallerAvailable = 7,
  InstallerStart = 8,
  InstallInProgress = 9,
  InstallComplete = 10,
  UninstallerStart = 11,
  UninstallInProgress = 12,
  UninstallComplete = 13,
  UnsupportedOS = 14,
  Error = 15,
};

// The status's text; "<error state unknown>" for any number outside 0 to 15.
std::string StatusText(ProductStatus status);

}  // namespace Vintrel::Engine
