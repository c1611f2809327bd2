/*
 * Assembles a small PE image from two strings: the headers, padded to 0x200 bytes, and the
 * resource section, joined on at the end. Offsets inside the section are fixed in advance, so a
 * directory can point to parts not yet written. The PeResource value changes one word of the root
 * directory's entry; the rest of the layout stays the same.
 */
#include "support/PeBuilder.h"

namespace Vintrel::Engine::Testing {
namespace {

// Writes the low `size` bytes of `value` in little-endian order and grows the string with zeros
// when needed: 0x5A4D over 2 bytes becomes 4D 5A. `size` must not exceed 4, as a 32-bit value
// cannot be shifted further.
void Put(std::string& bytes, std::size_t offset, std::uint32_t value, std::size_t size) {
  if (bytes.size() < offset + size) bytes.resize(offset + size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

constexpr std::uint32_t kSectionRva = 0x1000;
constexpr std::uint32_t kSectionOffset = 0x200;
// Set in an entry's offset, this bit says that it leads to another directory and not to a data
// entry.
constexpr std::uint32_t kSubdirectory = 0x80000000u;

}  // namespace

std::string BuildPe(PeResource resource, std::uint32_t ms, std::uint32_t ls, bool pe32_plus) {
  std::string pe(kSectionOffset, '\0');
  Put(pe, 0, 0x5A4D, 2);          // "MZ"
  Put(pe, 0x3C, 0x40, 4);         // e_lfanew
  Put(pe, 0x40, 0x00004550, 4);   // "PE\0\0"
  const std::size_t coff = 0x44;
  Put(pe, coff, pe32_plus ? 0x8664 : 0x14C, 2);
  Put(pe, coff + 2, 1, 2);  // one section
  // The fixed fields and 16 directories of 8 bytes: 112 + 128 = 240 for PE32+, 96 + 128 = 224 for
  // PE32.
  const std::uint32_t optional_size = pe32_plus ? 240 : 224;
  Put(pe, coff + 16, optional_size, 2);
  const std::size_t optional_header = coff + 20;
  Put(pe, optional_header, pe32_plus ? 0x20B : 0x10B, 2);
  const std::size_t directories = optional_header + (pe32_plus ? 112 : 96);
  Put(pe, directories - 4, 16, 4);  // NumberOfRvaAndSizes

  // The resource section: root, name and language directories, one data
  // entry, then the VS_VERSIONINFO block.
  std::string rsrc;
  // A directory here is a 16-byte header and one 8-byte entry, so they start 0x18 apart; the
  // 16-byte data entry at 0x48 ends at 0x58, where the block begins.
  const std::uint32_t root = 0, names = 0x18, languages = 0x30, entry = 0x48, block = 0x58;
  Put(rsrc, root + 14, 1, 2);
  Put(rsrc, root + 16, resource == PeResource::IconOnly ? 3 : 16, 4);
  // A self-referencing root leads back to itself, so following it never reaches a data entry.
  Put(rsrc, root + 20, kSubdirectory | (resource == PeResource::SelfReferencing ? root : names), 4);
  Put(rsrc, names + 14, 1, 2);
  Put(rsrc, names + 16, 1, 4);
  Put(rsrc, names + 20, kSubdirectory | languages, 4);
  Put(rsrc, languages + 14, 1, 2);
  Put(rsrc, languages + 16, 0x409, 4);
  Put(rsrc, languages + 20, entry, 4);

  const std::string key = "VS_VERSION_INFO";
  std::size_t at = block + 6;
  for (char c : key) {
    Put(rsrc, at, static_cast<unsigned char>(c), 2);
    at += 2;
  }
  Put(rsrc, at, 0, 2);
  // Rounds up to 4 bytes, counted from the block: 6 + 15 * 2 + 2 = 38 becomes 40.
  at = block + ((at + 2 - block + 3) & ~std::size_t{3});
  Put(rsrc, at, 0xFEEF04BDu, 4);
  Put(rsrc, at + 4, 0x10000, 4);
  Put(rsrc, at + 8, ms, 4);
  Put(rsrc, at + 12, ls, 4);
  Put(rsrc, at + 16, ms, 4);
  Put(rsrc, at + 20, ls, 4);
  // Writing this zero stretches the string to the full 52 bytes of the fixed info.
  Put(rsrc, at + 48, 0, 4);
  const std::uint32_t block_size = static_cast<std::uint32_t>(at + 52 - block);
  Put(rsrc, block, block_size, 2);
  Put(rsrc, block + 2, 52, 2);
  // The data entry holds an RVA, while the directories' offsets count from the section's start.
  Put(rsrc, entry, kSectionRva + block, 4);
  Put(rsrc, entry + 4, block_size, 4);

  // Directory 2, at 2 * 8 = 16 bytes, is the resource table.
  Put(pe, directories + 16, kSectionRva, 4);
  Put(pe, directories + 20, static_cast<std::uint32_t>(rsrc.size()), 4);
  const std::size_t section = optional_header + optional_size;
  pe.replace(section, 5, ".rsrc");
  Put(pe, section + 8, static_cast<std::uint32_t>(rsrc.size()), 4);
  Put(pe, section + 12, kSectionRva, 4);
  Put(pe, section + 16, static_cast<std::uint32_t>(rsrc.size()), 4);
  Put(pe, section + 20, kSectionOffset, 4);
  pe.resize(kSectionOffset, '\0');
  return pe + rsrc;
}

}  // namespace Vintrel::Engine::Testing
