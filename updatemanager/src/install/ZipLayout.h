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

namespace Vintrel::UpdateManager {

// The most an archive may unpack to: this many times its own size, and never
// more than kMaxUnpackedBytes.
constexpr std::uint64_t kMaxExpansion = 100;
constexpr std::uint64_t kMaxUnpackedBytes = std::uint64_t{4} << 30;

// Empty when the archive's layout holds, otherwise why it is refused. It
// holds when the end record closes the archive, the central directory fills
// the space before it, the entries' local records lie one after another from
// the archive's start up to the central directory, each as long as the
// directory says, and the sizes the entries claim together stay within the
// limits above. A zip64 end record must fit exactly between the central
// directory and its locator.
std::string ZipLayoutFault(std::istream& archive);

}  // namespace Vintrel::UpdateManager
