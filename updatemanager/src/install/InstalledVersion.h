// The version of a product this user's updater last installed, kept in the
// updater's state folder (owner-only), so that no reply, signed or not, can
// take the product back to a release older than one it already had. Written
// only after an install completed, never from a reply.
#pragma once

#include <optional>
#include <string>

namespace Vintrel::Engine {

// The recorded version of `sku`; nothing when there is no readable record
// or it holds no version.
std::optional<std::string> InstalledVersion(const std::string& sku);

// Records `version` as installed for `sku`, creating the state folder and
// its folder of records owner-only when missing; false with the reason in
// `error` when it cannot be written or either folder is a symbolic link.
bool RecordInstalledVersion(const std::string& sku, const std::string& version, std::string& error);

}  // namespace Vintrel::Engine
