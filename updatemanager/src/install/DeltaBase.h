// The base of a product's next patch: the verified file of the release it
// last installed, kept in the product's download folder beside a record of
// its SHA-256. The record only says which patch to ask for; the base's own
// bytes are hashed again before a patch is applied to it.
#pragma once

#include <boost/filesystem/path.hpp>
#include <optional>
#include <string>

namespace Vintrel::Engine {

// The base in `folder` (a product's download folder), and its record.
boost::filesystem::path DeltaBasePath(const boost::filesystem::path& folder);
boost::filesystem::path DeltaBaseRecordPath(const boost::filesystem::path& folder);

// Makes a copy of `installer` the base of its folder, replacing the one
// there: written under a new name (owner-only, never through a link) and
// renamed once its bytes hashed to `sha256`, then recorded. False, with the
// reason in `error` and the old base gone, when the disk has no room for it
// or a step fails.
bool KeepDeltaBase(const boost::filesystem::path& installer, const std::string& sha256, std::string& error);

// The SHA-256 the folder's record names; nothing without a readable one.
std::optional<std::string> RecordedBaseSha256(const boost::filesystem::path& folder);

// Removes the folder's base and its record.
void RemoveDeltaBase(const boost::filesystem::path& folder);

}  // namespace Vintrel::Engine
