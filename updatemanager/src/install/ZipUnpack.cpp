#include "install/ZipUnpack.h"

#include <Poco/Delegate.h>
#include <Poco/Exception.h>
#include <Poco/Path.h>
#include <Poco/Zip/Decompress.h>
#include <Poco/Zip/ZipArchive.h>

#include <boost/algorithm/string/split.hpp>
#include <boost/filesystem/operations.hpp>
#include <fstream>
#include <iterator>
#include <vector>

#include "log/Log.h"
#include "platform/FileMode.h"

namespace Vintrel::UpdateManager {

namespace fs = boost::filesystem;
using Poco::Zip::ZipLocalFileHeader;

namespace {

// Unix archivers keep the file's mode in the high half of the external
// attributes; only regular files get theirs back.
constexpr unsigned kFileTypeMask = 0170000;
constexpr unsigned kRegularFile = 0100000;
// Of the stored mode, only what a download may carry: no set-user-id,
// set-group-id or sticky bit, and no writing by group or others.
constexpr unsigned kRestoredBits = 0755;

class EntryErrors {
 public:
  void OnError(const void*, std::pair<const ZipLocalFileHeader, const std::string>& error) {
    ++count_;
    UPDATER_LOG(kCategoryInstall, kLogError, "Unzip: " << error.second);
  }
  int Count() const { return count_; }

 private:
  int count_ = 0;
};

bool AllEntryNamesSafe(const Poco::Zip::ZipArchive& index) {
  auto check = [](const std::string& name) {
    if (IsSafeEntryName(name)) return true;
    UPDATER_LOG(kCategoryInstall, kLogError, "Unzip: refusing entry \"" << name << "\" outside the destination");
    return false;
  };
  for (auto it = index.headerBegin(); it != index.headerEnd(); ++it) {
    if (!check(it->second.getFileName())) return false;
  }
  for (auto it = index.fileInfoBegin(); it != index.fileInfoEnd(); ++it) {
    if (!check(it->second.getFileName())) return false;
  }
  return true;
}

// POCO keeps the external attributes private; they sit at a fixed offset of
// the raw central directory header.
unsigned ExternalAttributes(const Poco::Zip::ZipFileInfo& info) {
  constexpr std::size_t kAttributesOffset = 38;
  const std::string header = info.createHeader();
  if (header.size() < kAttributesOffset + 4) return 0;
  unsigned attributes = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    attributes |= static_cast<unsigned>(static_cast<unsigned char>(header[kAttributesOffset + i])) << (8 * i);
  }
  return attributes;
}

void RestorePermissions(const Poco::Zip::ZipArchive& index, const fs::path& destination) {
  for (auto it = index.fileInfoBegin(); it != index.fileInfoEnd(); ++it) {
    const unsigned mode = ExternalAttributes(it->second) >> 16;
    if ((mode & kFileTypeMask) != kRegularFile) continue;
    Platform::SetPermissions((destination / it->second.getFileName()).string(), mode & kRestoredBits);
  }
}

// A new folder inside the destination, removed with whatever is left in it.
class Staging {
 public:
  explicit Staging(const fs::path& destination)
      : path_(destination / fs::unique_path(".unpacking-%%%%-%%%%-%%%%")) {
    fs::create_directory(path_);
  }
  ~Staging() {
    boost::system::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// Moves every file of `from` to the same place under `to`, replacing what
// is there; folders are merged. A symbolic link in the way is replaced,
// never written through.
void MoveInto(const fs::path& from, const fs::path& to) {
  for (fs::recursive_directory_iterator it(from), end; it != end; ++it) {
    const fs::path target = to / it->path().lexically_relative(from);
    if (fs::is_directory(it->symlink_status())) {
      if (fs::is_symlink(target)) fs::remove(target);
      if (!fs::is_directory(target)) fs::create_directory(target);
    } else {
      fs::rename(it->path(), target);
    }
  }
}

}  // namespace

bool IsSafeEntryName(const std::string& name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\' || name[0] == '~') return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  std::vector<std::string> steps;
  boost::algorithm::split(steps, name, [](char c) { return c == '/' || c == '\\'; });
  for (const auto& step : steps) {
    if (step == "..") return false;
  }
  return true;
}

bool UnpackZip(const fs::path& archive, const fs::path& destination) {
  std::ifstream in(archive.string(), std::ios::binary);
  if (!in.is_open()) return false;
  try {
    // Read the whole index first, so a hostile name stops the unpack before
    // any entry is written.
    const Poco::Zip::ZipArchive index(in);
    // Text that is no zip at all parses as an archive without entries; an
    // installer archive with nothing in it is no installer either.
    if (index.fileInfoBegin() == index.fileInfoEnd() ||
        std::distance(index.headerBegin(), index.headerEnd()) != std::distance(index.fileInfoBegin(), index.fileInfoEnd())) {
      UPDATER_LOG(kCategoryInstall, kLogError, "Unzip: " << archive.string() << " is not a complete zip archive");
      return false;
    }
    if (!AllEntryNamesSafe(index)) return false;

    // Entries go to a folder of their own first and into the destination
    // only once every one of them came out whole: a damaged archive leaves
    // nothing behind, and no half-written file replaces one already there.
    fs::create_directories(destination);
    const Staging staging(destination);
    in.clear();
    in.seekg(0);
    EntryErrors errors;
    Poco::Zip::Decompress decompress(in, Poco::Path(staging.Path().string()), false, false);
    decompress.EError += Poco::delegate(&errors, &EntryErrors::OnError);
    decompress.decompressAllFiles();
    decompress.EError -= Poco::delegate(&errors, &EntryErrors::OnError);
    if (errors.Count() > 0) return false;

    RestorePermissions(index, staging.Path());
    MoveInto(staging.Path(), destination);
    return true;
  } catch (const Poco::Exception& e) {
    UPDATER_LOG(kCategoryInstall, kLogError, "Unzip: damaged archive " << archive.string() << " (" << e.displayText() << ")");
  } catch (const std::exception& e) {
    UPDATER_LOG(kCategoryInstall, kLogError, "Unzip: damaged archive " << archive.string() << " (" << e.what() << ")");
  }
  return false;
}

}  // namespace Vintrel::UpdateManager
