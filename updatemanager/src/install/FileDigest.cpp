#include "install/FileDigest.h"

#include <Poco/Crypto/DigestEngine.h>

#include <boost/filesystem/operations.hpp>
#include <algorithm>
#include <fstream>
#include <vector>

namespace Vintrel::UpdateManager {

namespace fs = boost::filesystem;

bool PathExists(const fs::path& path) {
  boost::system::error_code error;
  return !path.empty() && fs::exists(path, error) && !error;
}

std::uint64_t FileSize(const fs::path& path) {
  boost::system::error_code error;
  const auto size = fs::file_size(path, error);
  return error ? 0 : static_cast<std::uint64_t>(size);
}

std::string FileMd5(const fs::path& path) {
  // The digest is fed in 8192-byte blocks; the file is read a megabyte at a
  // time, straight into our buffer, because one system call per block costs
  // more than the hashing saves.
  constexpr std::size_t kBlockSize = 8192;
  constexpr std::size_t kReadSize = 128 * kBlockSize;
  std::ifstream file;
  file.rdbuf()->pubsetbuf(nullptr, 0);
  file.open(path.string(), std::ios::binary);
  if (!file.is_open()) return "";

  // OpenSSL's MD5 (through POCO) is faster than POCO's own MD5Engine and
  // gives the same digest.
  Poco::Crypto::DigestEngine engine("MD5");
  std::vector<char> buffer(kReadSize);
  while (true) {
    file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto count = static_cast<std::size_t>(file.gcount());
    if (count == 0) break;
    for (std::size_t offset = 0; offset < count; offset += kBlockSize) {
      engine.update(buffer.data() + offset, std::min(kBlockSize, count - offset));
    }
    if (!file) break;
  }
  if (file.bad()) return "";
  return Poco::DigestEngine::digestToHex(engine.digest());
}

}  // namespace Vintrel::UpdateManager
