// The structure of a zip archive, checked before anything parses or unpacks
// it. The zip parser trusts the sizes an archive states, so a broken or
// hostile archive could make it reserve gigabytes, or make an unpack write
// far more than the archive holds. This check reads only the archive's
// records, never its data, and takes memory in proportion to the number of
// entries.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace Vintrel::Engine {

// The most an archive may unpack to: this many times its own size, and never
// more than kMaxUnpackedBytes.
constexpr std::uint64_t kMaxExpansion = 100;
constexpr std::uint64_t kMaxUnpackedBytes = std::uint64_t{4} << 30;

// The most entries an archive may have: what the classic end record can
// count, and with a zip64 end record a cap of its own; and the largest
// central directory. The index of an archive is held in memory while it is
// unpacked, so these keep that within a few tens of MiB.
constexpr std::uint64_t kMaxEntries = 65535;
constexpr std::uint64_t kMaxZip64Entries = 100000;
constexpr std::uint64_t kMaxCentralDirectoryBytes = 16 * 1024 * 1024;

// An entry as the central directory gives it.
struct ZipEntry {
  std::string name;
  std::uint64_t local_offset = 0;
  std::uint64_t compressed = 0;
  std::uint64_t uncompressed = 0;
  // The Unix mode sits in the high half.
  std::uint32_t external_attributes = 0;
  bool descriptor = false;
};

// Empty when the archive's layout holds, otherwise why it is refused. It
// holds when the end record closes the archive, the central directory fills
// the space before it, the entries' local records lie one after another from
// the archive's start up to the central directory, each as long as the
// directory says, and the sizes the entries claim together stay within the
// limits above. A zip64 end record must fit exactly between the central
// directory and its locator, and the entries and the directory stay within
// the caps above. When it holds and `entries` is given, they are the
// archive's entries in the order their data lies in it.
std::string ZipLayoutFault(std::istream& archive, std::vector<ZipEntry>* entries = nullptr);

}  // namespace Vintrel::Engine
