#include "install/ZipUnpack.h"

#include <Poco/Exception.h>
#include <Poco/Zip/ParseCallback.h>
#include <Poco/Zip/ZipException.h>
#include <Poco/Zip/ZipLocalFileHeader.h>
#include <Poco/Zip/ZipStream.h>

#include <boost/algorithm/string/split.hpp>
#include <boost/filesystem/operations.hpp>
#include <fstream>
#include <vector>

#include "foundation/ControlCharacters.h"
#include "install/ZipLayout.h"
#include "log/Log.h"
#include "platform/FileHolders.h"
#include "platform/FileMode.h"
#include "platform/FileStream.h"

namespace Vintrel::Engine {

namespace fs = boost::filesystem;
using Poco::Zip::ZipException;
using Poco::Zip::ZipLocalFileHeader;

namespace {

constexpr unsigned kFileTypeMask = 0170000;
constexpr unsigned kRegularFile = 0100000;
// Of the stored mode, only what a download may carry: no set-user-id,
// set-group-id or sticky bit, and no writing by group or others.
constexpr unsigned kRestoredBits = 0755;

// Writes each entry into `folder` as the walk reaches its local record,
// never more bytes than the central directory claims for it. An entry that
// unpacks to more or to less, or to bytes that fail its checksum, stops the
// whole unpack.
class EntryWriter : public Poco::Zip::ParseCallback {
 public:
  EntryWriter(const ZipEntry& entry, const fs::path& folder) : entry_(entry), folder_(folder) {}

  bool handleZipEntry(std::istream& zip, const ZipLocalFileHeader& header) override {
    const std::string& name = header.getFileName();
    if (name != entry_.name) throw ZipException(name + " is not the entry the central directory lists there");
    const fs::path target = folder_ / name;
    if (header.isDirectory()) {
      fs::create_directories(target);
      return true;
    }
    fs::create_directories(target.parent_path());
    std::ofstream out;
    Platform::OpenFileStream(out, target.string(), std::ios::binary | std::ios::trunc);
    Poco::Zip::ZipInputStream in(zip, header, false);
    // A checksum failure inside the stream surfaces as its own exception.
    in.exceptions(std::ios::badbit);
    std::vector<char> block(kBlockSize);
    const std::uint64_t claim = entry_.uncompressed;
    std::uint64_t written = 0;
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
      const auto count = static_cast<std::uint64_t>(in.gcount());
      if (count > claim - written) {
        throw ZipException(name + " unpacks to more than the " + std::to_string(claim) + " bytes it claims");
      }
      out.write(block.data(), static_cast<std::streamsize>(count));
      written += count;
    }
    if (!in.crcValid()) throw ZipException("CRC mismatch in " + name);
    if (written != claim) {
      throw ZipException(name + " unpacks to " + std::to_string(written) + " bytes, not the " + std::to_string(claim) +
                         " it claims");
    }
    out.close();
    if (!out) throw ZipException("could not write " + target.string());
    return true;
  }

 private:
  static constexpr std::size_t kBlockSize = 64 * 1024;
  const ZipEntry& entry_;
  fs::path folder_;
};

bool AllEntryNamesSafe(const std::vector<ZipEntry>& entries) {
  for (const ZipEntry& entry : entries) {
    if (IsSafeEntryName(entry.name)) continue;
    UPDATER_LOG(kCategoryInstall, kLogError,
                "Unzip: refusing entry \"" << entry.name << "\" "
                                            << (HasControlCharacter(entry.name) ? "with a control character in its name"
                                                                                : "outside the destination"));
    return false;
  }
  return true;
}

// Unix archivers keep the file's mode in the high half of the external
// attributes; only regular files get theirs back.
void RestorePermissions(const std::vector<ZipEntry>& entries, const fs::path& destination) {
  for (const ZipEntry& entry : entries) {
    const unsigned mode = entry.external_attributes >> 16;
    if ((mode & kFileTypeMask) != kRegularFile) continue;
    Platform::SetPermissions((destination / entry.name).string(), mode & kRestoredBits);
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
  // A control character would reach file names as it stands.
  if (HasControlCharacter(name)) return false;
  std::vector<std::string> steps;
  boost::algorithm::split(steps, name, [](char c) { return c == '/' || c == '\\'; });
  for (const auto& step : steps) {
    if (step == "..") return false;
  }
  return true;
}

bool UnpackZip(const fs::path& archive, const fs::path& destination, fs::path* busy) {
  std::ifstream in;
  Platform::OpenFileStream(in, archive.string(), std::ios::binary);
  if (!in.is_open()) return false;
  // The layout check reads the central directory once; its entries are the
  // only index kept, so memory stays in proportion to the directory.
  std::vector<ZipEntry> entries;
  const std::string fault = ZipLayoutFault(in, &entries);
  if (!fault.empty()) {
    UPDATER_LOG(kCategoryInstall, kLogError, "Unzip: refusing " << archive.string() << ": " << fault);
    return false;
  }
  // An installer archive with nothing in it is no installer.
  if (entries.empty()) {
    UPDATER_LOG(kCategoryInstall, kLogError, "Unzip: " << archive.string() << " is not a complete zip archive");
    return false;
  }
  // A hostile name stops the unpack before any entry is written.
  if (!AllEntryNamesSafe(entries)) return false;
  try {
    // Entries go to a folder of their own first and into the destination
    // only once every one of them came out whole: a damaged archive leaves
    // nothing behind, and no half-written file replaces one already there.
    fs::create_directories(destination);
    const Staging staging(destination);
    for (const ZipEntry& entry : entries) {
      in.clear();
      in.seekg(static_cast<std::streamoff>(entry.local_offset + sizeof(ZipLocalFileHeader::HEADER)));
      if (!in) throw ZipException("cannot reach the entry " + entry.name);
      EntryWriter writer(entry, staging.Path());
      const ZipLocalFileHeader header(in, true, writer);
    }
    RestorePermissions(entries, staging.Path());
    try {
      MoveInto(staging.Path(), destination);
    } catch (const fs::filesystem_error& e) {
      const fs::path& target = e.path2().empty() ? e.path1() : e.path2();
      if (busy != nullptr && Platform::IsFileInUse(e.code().value())) *busy = target;
      UPDATER_LOG(kCategoryInstall, kLogError, "Unzip: cannot put " << target.string() << " in place: " << e.what());
      return false;
    }
    return true;
  } catch (const Poco::Exception& e) {
    UPDATER_LOG(kCategoryInstall, kLogError, "Unzip: damaged archive " << archive.string() << " (" << e.displayText() << ")");
  } catch (const std::exception& e) {
    UPDATER_LOG(kCategoryInstall, kLogError, "Unzip: damaged archive " << archive.string() << " (" << e.what() << ")");
  }
  return false;
}

}  // namespace Vintrel::Engine
