#include "install/ZipUnpack.h"

#include <Poco/Exception.h>
#include <Poco/Zip/ParseCallback.h>
#include <Poco/Zip/ZipArchive.h>
#include <Poco/Zip/ZipException.h>
#include <Poco/Zip/ZipStream.h>

#include <boost/algorithm/string/split.hpp>
#include <boost/filesystem/operations.hpp>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "install/ZipLayout.h"
#include "log/Log.h"
#include "platform/FileMode.h"

namespace Vintrel::UpdateManager {

namespace fs = boost::filesystem;
using Poco::Zip::ZipException;
using Poco::Zip::ZipLocalFileHeader;

namespace {

// Unix archivers keep the file's mode in the high half of the external
// attributes; only regular files get theirs back.
constexpr unsigned kFileTypeMask = 0170000;
constexpr unsigned kRegularFile = 0100000;
// Of the stored mode, only what a download may carry: no set-user-id,
// set-group-id or sticky bit, and no writing by group or others.
constexpr unsigned kRestoredBits = 0755;

// Writes each entry into `folder` as the parser reaches it, never more bytes
// than the central directory claims for it. An entry that unpacks to more or
// to less, or to bytes that fail its checksum, stops the whole unpack.
class EntryWriter : public Poco::Zip::ParseCallback {
 public:
  EntryWriter(const Poco::Zip::ZipArchive& index, const fs::path& folder) : folder_(folder) {
    for (auto it = index.fileInfoBegin(); it != index.fileInfoEnd(); ++it) {
      claims_[it->first] = it->second.getUncompressedSize();
    }
  }

  bool handleZipEntry(std::istream& zip, const ZipLocalFileHeader& header) override {
    const std::string& name = header.getFileName();
    const auto claim = claims_.find(name);
    if (claim == claims_.end()) throw ZipException(name + " is missing from the central directory");
    ++written_entries_;
    const fs::path target = folder_ / name;
    if (header.isDirectory()) {
      fs::create_directories(target);
      return true;
    }
    fs::create_directories(target.parent_path());
    std::ofstream out(target.string(), std::ios::binary | std::ios::trunc);
    Poco::Zip::ZipInputStream in(zip, header, false);
    // A checksum failure inside the stream surfaces as its own exception.
    in.exceptions(std::ios::badbit);
    std::vector<char> block(kBlockSize);
    std::uint64_t written = 0;
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
      const auto count = static_cast<std::uint64_t>(in.gcount());
      if (count > claim->second - written) {
        throw ZipException(name + " unpacks to more than the " + std::to_string(claim->second) + " bytes it claims");
      }
      out.write(block.data(), static_cast<std::streamsize>(count));
      written += count;
    }
    if (!in.crcValid()) throw ZipException("CRC mismatch in " + name);
    if (written != claim->second) {
      throw ZipException(name + " unpacks to " + std::to_string(written) + " bytes, not the " +
                         std::to_string(claim->second) + " it claims");
    }
    out.close();
    if (!out) throw ZipException("could not write " + target.string());
    return true;
  }

  // Whether every entry of the central directory was met and written.
  bool WroteAll() const { return written_entries_ == claims_.size(); }

 private:
  static constexpr std::size_t kBlockSize = 64 * 1024;
  fs::path folder_;
  std::map<std::string, std::uint64_t> claims_;
  std::size_t written_entries_ = 0;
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
  const std::string fault = ZipLayoutFault(in);
  if (!fault.empty()) {
    UPDATER_LOG(kCategoryInstall, kLogError, "Unzip: refusing " << archive.string() << ": " << fault);
    return false;
  }
  try {
    // Read the whole index first, so a hostile name stops the unpack before
    // any entry is written.
    const Poco::Zip::ZipArchive index(in);
    // An installer archive with nothing in it is no installer.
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
    EntryWriter writer(index, staging.Path());
    const Poco::Zip::ZipArchive unpacked(in, writer);
    if (!writer.WroteAll()) {
      UPDATER_LOG(kCategoryInstall, kLogError, "Unzip: " << archive.string() << " has entries that could not be read");
      return false;
    }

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
