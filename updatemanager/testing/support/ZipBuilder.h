// Builds zip archives byte by byte, so tests can make exactly the archive
// they need, hostile names and damaged entries included.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vintrel::Engine::Testing {

class ZipBuilder {
 public:
  // `mode` is the Unix mode kept in the archive (0100644 for a plain file).
  ZipBuilder& Add(const std::string& name, const std::string& data, unsigned mode = 0100644, bool deflate = false);
  ZipBuilder& AddDirectory(const std::string& name);
  // Makes both headers of an entry claim another unpacked size than its data's.
  ZipBuilder& ClaimSize(std::size_t entry, std::uint32_t uncompressed);

  // With more than 65535 entries, a zip64 end record counts them.
  std::string Bytes() const;
  // Offset of an entry's data inside Bytes().
  std::size_t DataOffset(std::size_t entry) const;

 private:
  struct Entry {
    std::string name;
    std::string data;
    std::string stored;
    unsigned mode;
    bool deflated;
    std::uint32_t claimed_size;
  };
  std::vector<Entry> entries_;
};

}  // namespace Vintrel::Engine::Testing
