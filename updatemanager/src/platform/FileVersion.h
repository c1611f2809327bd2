// The file version of an executable's version resource (the fixed file
// information of RT_VERSION). Part of the platform layer: Windows asks the
// system; elsewhere a portable reader of PE files is used, so that it works
// on any .exe or .dll.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace Vintrel::Engine::Platform {

struct FileVersionWords {
  std::uint32_t most_significant;   // dwFileVersionMS
  std::uint32_t least_significant;  // dwFileVersionLS
};

// Nothing when the file cannot be read or has no version resource.
std::optional<FileVersionWords> ReadFileVersion(const std::string& path);

// The portable reader: the same answer as ReadFileVersion, from the file's
// bytes alone.
std::optional<FileVersionWords> ReadPeFileVersion(const std::string& path);

// Reads `size` bytes at `offset` into `out`; false when they are not all there.
using ByteReader = std::function<bool(std::uint64_t offset, std::size_t size, char* out)>;

// The PE parser behind ReadPeFileVersion, over any bytes. It never reads
// outside what `read` can give, and stops on any inconsistency.
std::optional<FileVersionWords> ParsePeFileVersion(const ByteReader& read);

}  // namespace Vintrel::Engine::Platform
