/*
 * Builds a zip archive in memory. Adding an entry stores its data, deflated if asked, and Bytes()
 * then writes local headers with the data, the central directory and the end record. Headers are
 * made only there, so ClaimSize() works at any time before it. DataOffset() repeats the local
 * header's layout and must change along with it.
 */
#include "support/ZipBuilder.h"

#include <zlib.h>

#include <stdexcept>

namespace Vintrel::Engine::Testing {
namespace {

// Zip numbers are little-endian: 0x0102 goes out as 02 01 on any machine.
void Put16(std::string& out, unsigned value) {
  out.push_back(static_cast<char>(value & 0xff));
  out.push_back(static_cast<char>((value >> 8) & 0xff));
}

void Put32(std::string& out, unsigned long value) {
  Put16(out, static_cast<unsigned>(value & 0xffff));
  Put16(out, static_cast<unsigned>((value >> 16) & 0xffff));
}

void Put64(std::string& out, std::uint64_t value) {
  Put32(out, static_cast<unsigned long>(value & 0xffffffff));
  Put32(out, static_cast<unsigned long>(value >> 32));
}

std::string RawDeflate(const std::string& data) {
  z_stream stream{};
  // Negative window bits give a raw deflate stream without zlib's header and trailer, as zip
  // entries need.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // deflateBound covers the worst case, so a single call with Z_FINISH can complete the stream.
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Month 1 in the bits from 5 up and day 1 below them: 1 January 1980.
constexpr unsigned kDosDate1980 = 0x21;
constexpr unsigned kVersion = 20;
constexpr unsigned kMadeByUnix = (3u << 8) | kVersion;

}  // namespace

ZipBuilder& ZipBuilder::Add(const std::string& name, const std::string& data, unsigned mode, bool deflate) {
  entries_.push_back({name, data, deflate ? RawDeflate(data) : data, mode, deflate, static_cast<std::uint32_t>(data.size())});
  return *this;
}

// Changes only the announced size; data, CRC and stored size stay as they were. An unknown entry
// index throws std::out_of_range.
ZipBuilder& ZipBuilder::ClaimSize(std::size_t entry, std::uint32_t uncompressed) {
  entries_.at(entry).claimed_size = uncompressed;
  return *this;
}

ZipBuilder& ZipBuilder::AddDirectory(const std::string& name) { return Add(name, "", 040755); }

std::size_t ZipBuilder::DataOffset(std::size_t entry) const {
  std::size_t offset = 0;
  // A local header has 30 fixed bytes before the name. After an entry with a 5-byte name and 10
  // stored bytes, one with a 3-byte name has its data at 45 + 33 = 78.
  for (std::size_t i = 0; i < entry; ++i) offset += 30 + entries_[i].name.size() + entries_[i].stored.size();
  return offset + 30 + entries_[entry].name.size();
}

std::string ZipBuilder::Bytes() const {
  std::string out;
  std::string central;
  for (const auto& e : entries_) {
    const unsigned long crc = crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()));
    const unsigned method = e.deflated ? 8 : 0;
    const std::size_t offset = out.size();

    Put32(out, 0x04034b50);
    Put16(out, kVersion);
    Put16(out, 0);
    Put16(out, method);
    Put16(out, 0);
    Put16(out, kDosDate1980);
    Put32(out, crc);
    Put32(out, e.stored.size());
    Put32(out, e.claimed_size);
    Put16(out, static_cast<unsigned>(e.name.size()));
    Put16(out, 0);
    out += e.name;
    out += e.stored;

    Put32(central, 0x02014b50);
    Put16(central, kMadeByUnix);
    Put16(central, kVersion);
    Put16(central, 0);
    Put16(central, method);
    Put16(central, 0);
    Put16(central, kDosDate1980);
    Put32(central, crc);
    Put32(central, e.stored.size());
    Put32(central, e.claimed_size);
    Put16(central, static_cast<unsigned>(e.name.size()));
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    // Readers look for a Unix mode in the upper 16 bits: 040755 is 0x41ED and becomes 0x41ED0000.
    Put32(central, static_cast<unsigned long>(e.mode) << 16);
    Put32(central, offset);
    central += e.name;
  }
  const std::size_t central_offset = out.size();
  out += central;
  // More entries than the end record can count need a zip64 end record.
  const bool zip64 = entries_.size() > 0xffff;
  if (zip64) {
    const std::size_t record_offset = out.size();
    Put32(out, 0x06064b50);
    // The record's size after this field: 2 + 2 + 4 + 4 + 4 * 8 = 44.
    Put64(out, 44);
    Put16(out, kMadeByUnix);
    Put16(out, 45);
    Put32(out, 0);
    Put32(out, 0);
    Put64(out, entries_.size());
    Put64(out, entries_.size());
    Put64(out, central.size());
    Put64(out, central_offset);
    Put32(out, 0x07064b50);
    Put32(out, 0);
    Put64(out, record_offset);
    Put32(out, 1);
  }
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  // 0xffff sends the reader to the zip64 record for the real count.
  Put16(out, zip64 ? 0xffff : static_cast<unsigned>(entries_.size()));
  Put16(out, zip64 ? 0xffff : static_cast<unsigned>(entries_.size()));
  Put32(out, central.size());
  Put32(out, central_offset);
  Put16(out, 0);
  return out;
}

}  // namespace Vintrel::Engine::Testing
