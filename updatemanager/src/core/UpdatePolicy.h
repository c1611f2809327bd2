// What a failure or an offer means for the update, decided in one place for
// the application's run and the public interface alike. The waits for a
// busy server are download/BusyWait's.
#pragma once

#include <cstdint>
#include <string>

#include "download/DownloadRequest.h"

namespace Vintrel::Engine {

// Download attempts in a row that bring the download no closer to its end
// before the update counts as failed; an attempt that does starts the count
// again.
constexpr std::int32_t kMaxDownloadRetries = 5;

// Whether an attempt that started with `at_launch` bytes on disk and ended
// with `on_disk` and `failure` brought the download closer to its end: a
// trickle brings bytes too, but not the end.
bool AttemptProgressed(std::int64_t on_disk, std::int64_t at_launch, DownloadFailure failure);

// The version installed: the newer of the one the product gives ("0.0"
// when it gives none) and the one this updater last installed for `sku`.
std::string InstalledVersionOf(const std::string& sku, const std::string& given);

// Whether `latest`, the server's newest release, is older than `installed`
// (a release that reads as no version is not refused here).
bool OffersRollback(const std::string& latest, const std::string& installed);

}  // namespace Vintrel::Engine
