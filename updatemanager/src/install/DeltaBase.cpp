/*
 * Keeps a hashed copy of an installer, with a record of its SHA-256, in the installer's own
 * folder. The copy goes through a temporary name and takes the base's name once its digest
 * matches, and the record is written last. A record therefore appears only after its base is
 * complete.
 */
#include "install/DeltaBase.h"

#include <algorithm>
#include <boost/filesystem/operations.hpp>

#include "description/ReleaseDelta.h"
#include "foundation/FileDigest.h"
#include "platform/AppendFile.h"
#include "platform/MappedFile.h"
#include "platform/RecordFile.h"

namespace Vintrel::Engine {

namespace fs = boost::filesystem;

namespace {

constexpr std::size_t kChunk = 1 << 20;

}  // namespace

fs::path DeltaBasePath(const fs::path& folder) { return folder / ".delta-base"; }
fs::path DeltaBaseRecordPath(const fs::path& folder) { return folder / ".delta-base.sha256"; }

void RemoveDeltaBase(const fs::path& folder) {
  boost::system::error_code ignored;
  // The record goes first, so that an interruption between the two leaves a base without a record,
  // not a record naming a missing base.
  fs::remove(DeltaBaseRecordPath(folder), ignored);
  fs::remove(DeltaBasePath(folder), ignored);
}

bool KeepDeltaBase(const fs::path& installer, const std::string& sha256, std::string& error) {
  const fs::path folder = installer.parent_path();
  const fs::path base = DeltaBasePath(folder);
  const fs::path fresh = fs::path(base.string() + ".new");
  // The old base is of no use once another release is installed.
  RemoveDeltaBase(folder);
  Platform::MappedFile source;
  if (!source.OpenForReading(installer.string(), error)) return false;
  boost::system::error_code failure;
  const fs::space_info space = fs::space(folder, failure);
  // When the free space cannot be told, the copy is tried anyway and a failed write reports the
  // problem.
  if (!failure && space.available < static_cast<std::uintmax_t>(source.Size())) {
    error = "not enough free space: " + std::to_string(source.Size()) + " bytes needed, " +
            std::to_string(space.available) + " available";
    return false;
  }
  fs::remove(fresh, failure);
  FileDigests digests;
  {
    Platform::AppendFile copy;
    bool written = copy.Open(fresh.string());
    for (std::int64_t done = 0; written && done < source.Size();) {
      // At most 1 MiB per step: a file of 2.5 MiB is copied as 1, 1 and 0.5 MiB.
      const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(kChunk, source.Size() - done));
      const auto* data = reinterpret_cast<const char*>(source.Data() + done);
      // Hashes the same mapped bytes that are written, so no second pass over the file is needed.
      digests.UpdateSha256(data, chunk);
      written = copy.Write(data, chunk);
      done += static_cast<std::int64_t>(chunk);
    }
    // Close comes first in the condition so that it also runs after a failed write.
    if (!copy.Close() || !written) {
      error = "cannot write " + fresh.string();
      fs::remove(fresh, failure);
      return false;
    }
  }
  if (digests.Sha256Hex() != sha256) {
    error = installer.string() + " is not the file that was verified";
    fs::remove(fresh, failure);
    return false;
  }
  fs::rename(fresh, base, failure);
  if (failure) {
    error = "cannot rename " + fresh.string() + ": " + failure.message();
    fs::remove(fresh, failure);
    return false;
  }
  // Without its record the base could not be asked about, so a failure here takes the base away
  // too.
  if (!Platform::WriteRecordFile(DeltaBaseRecordPath(folder).string(), sha256 + "\n", error)) {
    fs::remove(base, failure);
    return false;
  }
  return true;
}

std::optional<std::string> RecordedBaseSha256(const fs::path& folder) {
  auto text = Platform::ReadRecordFile(DeltaBaseRecordPath(folder).string());
  if (!text) return std::nullopt;
  if (!text->empty() && text->back() == '\n') text->pop_back();
  // Anything but a well-formed digest counts as no record.
  if (!IsSha256Text(*text)) return std::nullopt;
  return text;
}

}  // namespace Vintrel::Engine
