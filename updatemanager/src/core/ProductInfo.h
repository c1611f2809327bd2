// ProductInfo: the update manager's record of one product: its description,
// its installer (which carries the product's status) and its downloader.
// Records live in the manager's map and are never moved or removed while it
// lives; the install thread and the download worker write only the atomic
// fields of their own part.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "description/ProductDescription.h"
#include "download/BackgroundDownloader.h"
#include "install/Installer.h"

namespace Vintrel::Engine {

struct ProductInfo {
  explicit ProductInfo(const LocalProductInfo& local)
      : description(local), downloader(std::make_shared<BackgroundDownloader>()) {}

  ProductDescription description;
  // Set while the latest release is newer but its staged rollout has not
  // reached this installation, or the server halted it: the product counts
  // as up to date meanwhile.
  bool rollout_pending = false;
  Installer installer;
  std::shared_ptr<BackgroundDownloader> downloader;
  // The SHA-256 of each delta whose route failed in this run: never tried
  // again.
  std::set<std::string> failed_deltas;
};

}  // namespace Vintrel::Engine
