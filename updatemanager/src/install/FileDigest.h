// The size and the MD5 digest of a file, shared by the installer and the
// downloader's verification.
#pragma once

#include <boost/filesystem/path.hpp>
#include <cstdint>
#include <string>

namespace Vintrel::UpdateManager {

// Whether a file or folder exists at `path`; an empty path, or a
// file-system error while looking, counts as "no".
bool PathExists(const boost::filesystem::path& path);

// The file's size in bytes; 0 when it does not exist or cannot be read.
std::uint64_t FileSize(const boost::filesystem::path& path);

// The MD5 digest of the file's bytes as 32 lower-case hexadecimal digits;
// "" when the file does not exist or cannot be read.
std::string FileMd5(const boost::filesystem::path& path);

}  // namespace Vintrel::UpdateManager
