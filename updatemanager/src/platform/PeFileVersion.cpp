/*
 * Finds a version by walking a PE file's structures: the headers lead to the section table and the
 * resource directory, that leads to the version resource, and its fixed block holds the two
 * version words. Small reads at given offsets do all the work, so the file is not loaded whole.
 * Any failed read or mismatch ends the parse with nothing. Addresses inside the image are virtual,
 * so they pass through the section table before anything is read at them.
 */
#include "platform/FileVersion.h"

#include <fstream>
#include <vector>

#include "platform/FileStream.h"

namespace Vintrel::Engine::Platform {
namespace {

constexpr std::uint32_t kResourceDirectoryIndex = 2;
constexpr std::uint32_t kVersionResourceType = 16;  // RT_VERSION
constexpr std::uint32_t kSubdirectoryFlag = 0x80000000u;
constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BDu;
constexpr std::size_t kFixedFileInfoSize = 52;
// 1 MiB; a data entry that claims more is refused.
constexpr std::size_t kMaxVersionResource = 1 << 20;
constexpr std::uint16_t kMaxSections = 96;

// Turns the raw reader into little-endian numbers, with a failed read as an empty optional. It
// keeps only a reference, so the reader must outlive it.
class Bytes {
 public:
  explicit Bytes(const ByteReader& read) : read_(read) {}
  std::optional<std::uint32_t> U32(std::uint64_t offset) const { return Number(offset, 4); }
  std::optional<std::uint16_t> U16(std::uint64_t offset) const {
    const auto value = Number(offset, 2);
    return value ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*value)) : std::nullopt;
  }

 private:
  std::optional<std::uint32_t> Number(std::uint64_t offset, std::size_t size) const {
    unsigned char raw[4] = {0, 0, 0, 0};
    if (!read_(offset, size, reinterpret_cast<char*>(raw))) return std::nullopt;
    std::uint32_t value = 0;
    // Goes from the last byte to the first, which gives the same value on any host: the bytes 4D
    // 5A become 0x5A, then 0x5A4D.
    for (std::size_t i = size; i-- > 0;) value = (value << 8) | raw[i];
    return value;
  }
  const ByteReader& read_;
};

struct Section {
  std::uint32_t virtual_address;
  std::uint32_t virtual_size;
  std::uint32_t raw_offset;
  std::uint32_t raw_size;
};

// Translates a virtual address to a file offset through the section that contains it. With a
// section at 0x3000 whose raw data starts at 0x1200, address 0x3010 gives 0x1210. Nothing when no
// section covers the address.
std::optional<std::uint64_t> FileOffset(const std::vector<Section>& sections, std::uint32_t rva) {
  for (const auto& section : sections) {
    const std::uint64_t extent = std::max(section.virtual_size, section.raw_size);
    // The first comparison must come first: it keeps the unsigned subtraction from wrapping.
    if (rva >= section.virtual_address && rva - section.virtual_address < extent) {
      return static_cast<std::uint64_t>(section.raw_offset) + (rva - section.virtual_address);
    }
  }
  return std::nullopt;
}

// The OffsetToData of the entry `wanted` (or of the first entry when
// `wanted` is empty) of the directory at `directory` in the resource section.
std::optional<std::uint32_t> DirectoryEntry(const Bytes& bytes, std::uint64_t base, std::uint32_t directory,
                                            std::optional<std::uint32_t> wanted) {
  // A directory is a 16-byte header, with its two entry counts at 12 and 14, followed by entries
  // of 8 bytes each.
  const auto named = bytes.U16(base + directory + 12);
  const auto ids = bytes.U16(base + directory + 14);
  if (!named || !ids) return std::nullopt;
  const std::uint32_t count = static_cast<std::uint32_t>(*named) + *ids;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t entry = base + directory + 16 + 8ull * i;
    const auto name = bytes.U32(entry);
    const auto target = bytes.U32(entry + 4);
    if (!name || !target) return std::nullopt;
    // An identifier with the high bit set refers to a name string, so it cannot match a numeric
    // type.
    if (!wanted || (!(*name & kSubdirectoryFlag) && *name == *wanted)) return *target;
  }
  return std::nullopt;
}

}  // namespace

std::optional<FileVersionWords> ParsePeFileVersion(const ByteReader& read) {
  const Bytes bytes(read);
  if (bytes.U16(0) != std::optional<std::uint16_t>(0x5A4D)) return std::nullopt;  // "MZ"
  const auto pe = bytes.U32(0x3C);
  if (!pe || bytes.U32(*pe) != std::optional<std::uint32_t>(0x00004550)) return std::nullopt;  // "PE\0\0"
  // Widened to 64 bits, so that a huge header offset cannot wrap round in the sums that follow.
  const std::uint64_t coff = *pe + 4ull;
  const auto section_count = bytes.U16(coff + 2);
  const auto optional_size = bytes.U16(coff + 16);
  const std::uint64_t optional_header = coff + 20;
  const auto magic = bytes.U16(optional_header);
  if (!section_count || !optional_size || !magic || *section_count > kMaxSections) return std::nullopt;

  std::uint64_t directories = 0;
  if (*magic == 0x10b) {
    directories = optional_header + 96;
  } else if (*magic == 0x20b) {
    directories = optional_header + 112;
  } else {
    return std::nullopt;
  }
  // The count sits just before the array, and index 2 exists only when the count is at least 3.
  const auto directory_count = bytes.U32(directories - 4);
  if (!directory_count || *directory_count <= kResourceDirectoryIndex) return std::nullopt;
  const auto resource_rva = bytes.U32(directories + 8ull * kResourceDirectoryIndex);
  if (!resource_rva || *resource_rva == 0) return std::nullopt;

  std::vector<Section> sections;
  // The section table follows the optional header at the size the file records, not at a size
  // assumed from the layout.
  const std::uint64_t table = optional_header + *optional_size;
  for (std::uint16_t i = 0; i < *section_count; ++i) {
    const std::uint64_t at = table + 40ull * i;
    const auto virtual_size = bytes.U32(at + 8);
    const auto virtual_address = bytes.U32(at + 12);
    const auto raw_size = bytes.U32(at + 16);
    const auto raw_offset = bytes.U32(at + 20);
    if (!virtual_size || !virtual_address || !raw_size || !raw_offset) return std::nullopt;
    sections.push_back({*virtual_address, *virtual_size, *raw_offset, *raw_size});
  }
  // Offsets within the resource tree count from this base.
  const auto base = FileOffset(sections, *resource_rva);
  if (!base) return std::nullopt;

  // Type, then name, then language: always three levels, so a directory
  // that points back at itself cannot make this loop.
  auto level = DirectoryEntry(bytes, *base, 0, kVersionResourceType);
  for (int depth = 0; depth < 2 && level; ++depth) {
    if (!(*level & kSubdirectoryFlag)) return std::nullopt;
    // The flag is stripped to leave the directory's offset, and the first entry is taken, whatever
    // its name or language.
    level = DirectoryEntry(bytes, *base, *level & ~kSubdirectoryFlag, std::nullopt);
  }
  // After the language level the target must be a data entry, not a further directory.
  if (!level || (*level & kSubdirectoryFlag)) return std::nullopt;

  // Unlike the offsets in the tree, the data entry holds a virtual address, so it needs its own
  // translation.
  const auto data_rva = bytes.U32(*base + *level);
  const auto data_size = bytes.U32(*base + *level + 4);
  if (!data_rva || !data_size || *data_size > kMaxVersionResource) return std::nullopt;
  const auto data = FileOffset(sections, *data_rva);
  if (!data) return std::nullopt;

  // VS_VERSIONINFO: lengths, type, the key L"VS_VERSION_INFO", padding to a
  // 32-bit boundary, then VS_FIXEDFILEINFO.
  const auto value_length = bytes.U16(*data + 2);
  if (!value_length || *value_length < kFixedFileInfoSize) return std::nullopt;
  static const char kKey[] = "VS_VERSION_INFO";
  std::uint64_t at = *data + 6;
  for (const char* c = kKey; ; ++c, at += 2) {
    // The terminator is compared too, before the loop ends, so a longer key that merely starts the
    // same is refused.
    if (bytes.U16(at) != std::optional<std::uint16_t>(static_cast<std::uint16_t>(*c))) return std::nullopt;
    if (*c == '\0') break;
  }
  at += 2;
  // Rounds up relative to the start of the resource. The 6-byte header and 16 two-byte characters
  // end at 38, so the fixed block begins at 40.
  const std::uint64_t fixed = *data + ((at - *data + 3) & ~std::uint64_t{3});
  if (fixed + kFixedFileInfoSize > *data + *data_size) return std::nullopt;
  if (bytes.U32(fixed) != std::optional<std::uint32_t>(kFixedFileInfoSignature)) return std::nullopt;
  const auto ms = bytes.U32(fixed + 8);
  const auto ls = bytes.U32(fixed + 12);
  if (!ms || !ls) return std::nullopt;
  return FileVersionWords{*ms, *ls};
}

std::optional<FileVersionWords> ReadPeFileVersion(const std::string& path) {
  std::ifstream file;
  OpenFileStream(file, path, std::ios::binary);
  if (!file.is_open()) return std::nullopt;
  file.seekg(0, std::ios::end);
  const auto end = file.tellg();
  // The position is -1 when seeking failed, which would become a huge size once unsigned.
  if (end < 0) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(end);
  return ParsePeFileVersion([&](std::uint64_t offset, std::size_t count, char* out) {
    // Compares by subtraction so that no sum can overflow: with 100 bytes, offset 98 and count 4,
    // 4 exceeds the remaining 2.
    if (offset > size || count > size - offset) return false;
    // An earlier failed read leaves the stream's error flags set, and seeking would then fail as
    // well.
    file.clear();
    file.seekg(static_cast<std::streamoff>(offset));
    return static_cast<bool>(file.read(out, static_cast<std::streamsize>(count)));
  });
}

}  // namespace Vintrel::Engine::Platform
