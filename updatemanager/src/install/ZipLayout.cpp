/*
 * Reads a zip archive's bookkeeping records from back to front and returns the first inconsistency
 * as a sentence fragment, or an empty string. FindDirectory locates the central directory from the
 * end record and fills a Directory, ReadEntries turns that range into ZipEntry values, CheckClaims
 * adds up the sizes they claim, and CheckLocalRecords compares them with the records in front of
 * the data. The steps must run in that order, since each relies on bounds the one before has
 * established. All of them read through one Records object, which refuses any range outside the
 * archive.
 */
#include "install/ZipLayout.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace Vintrel::Engine {
namespace {

// The four bytes that open each kind of record, as Le reads them: 0x04034b50 lies in the file as
// 50 4b 03 04.
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kDescriptorSignature = 0x08074b50;

// Lengths of the fixed part of each record; names, extra fields and comments of varying length
// follow it and are added where they are read.
constexpr std::uint64_t kLocalSize = 30;
constexpr std::uint64_t kCentralSize = 46;
constexpr std::uint64_t kEndSize = 22;
constexpr std::uint64_t kMaxComment = 0xffff;
constexpr std::uint64_t kZip64EndSize = 56;
// The zip64 end record's own size field counts what follows its first 12 bytes.
constexpr std::uint64_t kZip64EndLead = 12;
constexpr std::uint64_t kZip64LocatorSize = 20;
// A CRC and two sizes, of 4 bytes each or, in the zip64 form, 8 bytes for each size. The optional
// signature is not counted here.
constexpr std::uint64_t kDescriptorSize = 12;
constexpr std::uint64_t kZip64DescriptorSize = 20;

constexpr std::uint16_t kZip64ExtraId = 1;
constexpr std::uint64_t kHasDescriptor = 1 << 3;
// A 32-bit size or offset with this value stands for one in the zip64 extra field.
constexpr std::uint64_t kInZip64Extra = 0xffffffff;

// Reads a little-endian number by starting at its last byte: 34 12 gives 0x12, then 0x1234. The
// cast keeps bytes above 0x7f from being sign-extended. The caller must make sure that at + width
// lies within bytes.
std::uint64_t Le(const std::string& bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The archive, read a record at a time.
class Records {
 public:
  explicit Records(std::istream& in) : in_(in) {
    in_.clear();
    in_.seekg(0, std::ios::end);
    const std::streamoff end = in_.tellg();
    // A stream that cannot tell its position gives -1, which counts as an empty archive.
    size_ = end > 0 ? static_cast<std::uint64_t>(end) : 0;
  }
  std::uint64_t Size() const { return size_; }
  // `length` bytes at `offset`, or nothing when the archive ends first.
  std::optional<std::string> At(std::uint64_t offset, std::uint64_t length) {
    // Subtracting instead of adding offset and length keeps a huge 64-bit offset from wrapping
    // round. It also comes before the allocation, so a false length cannot reserve more than the
    // archive's own size.
    if (offset > size_ || length > size_ - offset) return std::nullopt;
    std::string bytes(length, '\0');
    // An earlier short read leaves the stream failed, and a seek on it would do nothing.
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    if (!in_.read(bytes.data(), static_cast<std::streamsize>(length))) return std::nullopt;
    return bytes;
  }

 private:
  std::istream& in_;
  std::uint64_t size_ = 0;
};

struct Directory {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t entries = 0;
  // Where the directory must end: the zip64 end record, or the end record.
  std::uint64_t end = 0;
};

// The body of the extra field with this id, if the entry has one.
std::optional<std::string> ExtraField(const std::string& extra, std::uint16_t id) {
  // Each field is a 2-byte id, a 2-byte length and the body. A length that runs past the end stops
  // the search, and the first field with the id wins.
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::size_t length = Le(extra, at + 2, 2);
    if (at + 4 + length > extra.size()) return std::nullopt;
    if (Le(extra, at, 2) == id) return extra.substr(at + 4, length);
    at += 4 + length;
  }
  return std::nullopt;
}

// Replaces each value standing for one in the zip64 extra field with it; the
// field lists them in the order given.
bool ResolveZip64(const std::string& extra, std::initializer_list<std::uint64_t*> values) {
  const bool any = std::any_of(values.begin(), values.end(), [](const std::uint64_t* v) { return *v == kInZip64Extra; });
  if (!any) return true;
  const auto field = ExtraField(extra, kZip64ExtraId);
  if (!field) return false;
  std::size_t at = 0;
  for (std::uint64_t* value : values) {
    // Only saturated values take up 8 bytes in the field. With sizes 0xffffffff and 500 and offset
    // 0xffffffff, the first size comes from byte 0 and the offset from byte 8.
    if (*value != kInZip64Extra) continue;
    if (at + 8 > field->size()) return false;
    *value = Le(*field, at, 8);
    at += 8;
  }
  return true;
}

std::string FindDirectory(Records& archive, Directory* directory) {
  const std::uint64_t size = archive.Size();
  // The end record is followed only by its comment, so it starts within the last 22 + 65535 =
  // 65557 bytes.
  const std::uint64_t tail_length = std::min(size, kEndSize + kMaxComment);
  const auto tail = archive.At(size - tail_length, tail_length);
  if (!tail || tail_length < kEndSize) return "it has no end record";
  std::optional<std::uint64_t> found;
  // Searches from the last possible position backwards. A signature counts only when its comment
  // length reaches exactly to the archive's end, so stray signature bytes elsewhere in the tail
  // are passed over.
  for (std::uint64_t at = tail_length - kEndSize + 1; at-- > 0;) {
    if (Le(*tail, at, 4) == kEndSignature && at + kEndSize + Le(*tail, at + 20, 2) == tail_length) {
      found = at;
      break;
    }
  }
  if (!found) return "it has no end record";
  const std::uint64_t end_offset = size - tail_length + *found;
  const std::string end = tail->substr(*found, kEndSize);
  std::uint64_t disk = Le(end, 4, 2);
  std::uint64_t directory_disk = Le(end, 6, 2);
  std::uint64_t entries_here = Le(end, 8, 2);
  directory->entries = Le(end, 10, 2);
  directory->size = Le(end, 12, 4);
  directory->offset = Le(end, 16, 4);
  directory->end = end_offset;

  const auto locator = end_offset >= kZip64LocatorSize ? archive.At(end_offset - kZip64LocatorSize, kZip64LocatorSize)
                                                       : std::nullopt;
  // With a locator in front of the end record, the zip64 record's values replace all the classic
  // ones, and the directory must then end where that record starts.
  if (locator && Le(*locator, 0, 4) == kZip64LocatorSignature) {
    const std::uint64_t locator_offset = end_offset - kZip64LocatorSize;
    const std::uint64_t record_offset = Le(*locator, 8, 8);
    if (record_offset > locator_offset || locator_offset - record_offset < kZip64EndSize) {
      return "its zip64 end record lies outside the archive";
    }
    const auto record = archive.At(record_offset, kZip64EndSize);
    if (!record || Le(*record, 0, 4) != kZip64EndSignature) return "its zip64 end record is missing";
    // A plain 56-byte record must state 44 here; a longer one must account for every byte up to
    // the locator.
    if (Le(*record, 4, 8) != locator_offset - record_offset - kZip64EndLead) {
      return "its zip64 end record claims a size other than the space it fills";
    }
    disk = Le(*record, 16, 4);
    directory_disk = Le(*record, 20, 4);
    entries_here = Le(*record, 24, 8);
    directory->entries = Le(*record, 32, 8);
    directory->size = Le(*record, 40, 8);
    directory->offset = Le(*record, 48, 8);
    directory->end = record_offset;
    if (directory->entries > kMaxZip64Entries) {
      return "it has more than " + std::to_string(kMaxZip64Entries) + " entries";
    }
  }
  if (disk != 0 || directory_disk != 0 || entries_here != directory->entries) return "it spans several disks";
  // The first test keeps the subtraction from wrapping. Offsets count from the archive's first
  // byte, so bytes put in front without adjusting them are refused here.
  if (directory->offset > directory->end || directory->size != directory->end - directory->offset) {
    return "its central directory does not fill the space before its end record";
  }
  // A directory of 460 bytes has room for at most 10 entries. This and the size limit below bound
  // what ReadEntries reserves.
  if (directory->entries > directory->size / kCentralSize) return "it claims more entries than its central directory holds";
  if (directory->size > kMaxCentralDirectoryBytes) {
    return "its central directory is larger than " + std::to_string(kMaxCentralDirectoryBytes) + " bytes";
  }
  return "";
}

std::string ReadEntries(Records& archive, const Directory& directory, std::vector<ZipEntry>* entries) {
  entries->reserve(directory.entries);
  std::uint64_t at = directory.offset;
  for (std::uint64_t i = 0; i < directory.entries; ++i) {
    const auto record = archive.At(at, kCentralSize);
    if (!record || at + kCentralSize > directory.end || Le(*record, 0, 4) != kCentralSignature) {
      return "its central directory is broken";
    }
    ZipEntry entry;
    entry.descriptor = (Le(*record, 8, 2) & kHasDescriptor) != 0;
    entry.external_attributes = static_cast<std::uint32_t>(Le(*record, 38, 4));
    entry.compressed = Le(*record, 20, 4);
    entry.uncompressed = Le(*record, 24, 4);
    entry.local_offset = Le(*record, 42, 4);
    const std::uint64_t name_length = Le(*record, 28, 2);
    const std::uint64_t extra_length = Le(*record, 30, 2);
    const std::uint64_t comment_length = Le(*record, 32, 2);
    const auto name = archive.At(at + kCentralSize, name_length);
    const auto extra = archive.At(at + kCentralSize + name_length, extra_length);
    // The order of the list matters: the zip64 field holds the uncompressed size first, then the
    // compressed size, then the offset.
    if (!name || !extra || !ResolveZip64(*extra, {&entry.uncompressed, &entry.compressed, &entry.local_offset})) {
      return "its central directory is broken";
    }
    entry.name = *name;
    at += kCentralSize + name_length + extra_length + comment_length;
    // The name and extra field were bounded only by the archive's end, so this is where an entry
    // that runs past the directory is caught.
    if (at > directory.end) return "its central directory is broken";
    entries->push_back(std::move(entry));
  }
  if (at != directory.end) return "its central directory holds more than its entries";
  return "";
}

std::string CheckClaims(const std::vector<ZipEntry>& entries, std::uint64_t archive_size) {
  // Dividing first avoids an overflow in the product. An archive of 1000 bytes may claim 100000;
  // above 42949672 bytes the fixed limit applies.
  const std::uint64_t limit = archive_size > kMaxUnpackedBytes / kMaxExpansion ? kMaxUnpackedBytes
                                                                               : archive_size * kMaxExpansion;
  std::uint64_t total = 0;
  for (const ZipEntry& entry : entries) {
    // total never exceeds limit, so the subtraction cannot wrap, whereas adding a huge claim to
    // total could.
    if (entry.uncompressed > limit - total) {
      return "its entries unpack to more than " + std::to_string(kMaxExpansion) +
             " times its size or more than 4 GiB";
    }
    total += entry.uncompressed;
  }
  return "";
}

// The local records must tile the archive from its start to the central
// directory, so that a parser walking them front to back meets exactly the
// entries the directory lists, each exactly as long as it claims.
std::string CheckLocalRecords(Records& archive, const Directory& directory, std::vector<ZipEntry>& entries) {
  // The directory may list entries in any order. Sorting by offset lets one pass find gaps and
  // overlaps, and gives the caller the entries in data order.
  std::sort(entries.begin(), entries.end(),
            [](const ZipEntry& a, const ZipEntry& b) { return a.local_offset < b.local_offset; });
  std::uint64_t expected = 0;
  for (const ZipEntry& entry : entries) {
    // Two entries sharing an offset fail here too, as expected has moved on by at least the 30
    // bytes of a local record.
    if (entry.local_offset != expected) return "its entries overlap or leave gaps";
    const auto record = archive.At(entry.local_offset, kLocalSize);
    if (!record || Le(*record, 0, 4) != kLocalSignature) return "an entry's local record is missing";
    const std::uint64_t name_length = Le(*record, 26, 2);
    const std::uint64_t extra_length = Le(*record, 28, 2);
    const auto extra = archive.At(entry.local_offset + kLocalSize + name_length, extra_length);
    if (!extra) return "an entry's local record is broken";
    // With a descriptor the sizes follow the data, so those in the local record are not compared.
    if (!entry.descriptor) {
      std::uint64_t uncompressed = Le(*record, 22, 4);
      std::uint64_t compressed = Le(*record, 18, 4);
      if (!ResolveZip64(*extra, {&uncompressed, &compressed}) || compressed != entry.compressed ||
          uncompressed != entry.uncompressed) {
        return "an entry's local record disagrees with the central directory";
      }
    }
    const std::uint64_t data = entry.local_offset + kLocalSize + name_length + extra_length;
    // The first test must come first, or the subtraction would wrap when the header alone passes
    // the directory's start.
    if (data > directory.offset || entry.compressed > directory.offset - data) {
      return "an entry's data runs into the central directory";
    }
    expected = data + entry.compressed;
    if (entry.descriptor) {
      const auto signature = archive.At(expected, 4);
      // The descriptor's signature is optional. A record at 0 with a 5-byte name, no extra field
      // and 100 bytes of data ends at 135; a signed descriptor moves that to 151.
      if (signature && Le(*signature, 0, 4) == kDescriptorSignature) expected += 4;
      expected += ExtraField(*extra, kZip64ExtraId) ? kZip64DescriptorSize : kDescriptorSize;
    }
  }
  // Without entries expected is still 0, so an empty archive passes only when its directory starts
  // at 0.
  if (expected != directory.offset) return "its entries do not reach the central directory";
  return "";
}

}  // namespace

std::string ZipLayoutFault(std::istream& archive, std::vector<ZipEntry>* entries) {
  Records records(archive);
  Directory directory;
  std::vector<ZipEntry> found;
  std::string fault = FindDirectory(records, &directory);
  if (fault.empty()) fault = ReadEntries(records, directory, &found);
  if (fault.empty()) fault = CheckClaims(found, records.Size());
  if (fault.empty()) fault = CheckLocalRecords(records, directory, found);
  // The caller's vector is filled only on success and left as it was on a fault.
  if (fault.empty() && entries != nullptr) *entries = std::move(found);
  // Leaves the stream usable and at its start whatever the result, even after a failed read.
  archive.clear();
  archive.seekg(0);
  return fault;
}

}  // namespace Vintrel::Engine
