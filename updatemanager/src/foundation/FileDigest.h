// The size and the digests of a file, shared by the installer and the
// downloader's verification.
#pragma once

#include <boost/filesystem/path.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct evp_md_ctx_st;

namespace Vintrel::Engine {

// Whether a file or folder exists at `path`; an empty path, or a
// file-system error while looking, counts as "no".
bool PathExists(const boost::filesystem::path& path);

// The file's size in bytes; 0 when it does not exist or cannot be read.
std::uint64_t FileSize(const boost::filesystem::path& path);

// The MD5 digest of the file's bytes as 32 lower-case hexadecimal digits;
// "" when the file does not exist or cannot be read.
std::string FileMd5(const boost::filesystem::path& path);
// The same for SHA-256: 64 digits, or "".
std::string FileSha256(const boost::filesystem::path& path);

// The MD5 and SHA-256 digests of bytes fed as they come, so that a download
// is verified without reading the file again.
class FileDigests {
 public:
  FileDigests();
  ~FileDigests();
  FileDigests(const FileDigests&) = delete;
  FileDigests& operator=(const FileDigests&) = delete;

  void Update(const char* data, std::size_t size);
  // One digest alone: the two may be fed by two threads at once.
  void UpdateMd5(const char* data, std::size_t size);
  void UpdateSha256(const char* data, std::size_t size);
  // Back to the digests of nothing.
  void Reset();
  // Lower-case hexadecimal digests of what was fed so far; feeding may go on.
  std::string Md5Hex() const;
  std::string Sha256Hex() const;

 private:
  struct Free {
    void operator()(evp_md_ctx_st* context) const;
  };
  std::unique_ptr<evp_md_ctx_st, Free> md5_;
  std::unique_ptr<evp_md_ctx_st, Free> sha256_;
};

// The SHA-256 of the regular file at `path`, reached without following a
// link (mapped, so a large file costs no heap); nothing, with the reason in
// `error`, when it cannot be read so.
std::optional<std::string> OwnFileSha256(const boost::filesystem::path& path, std::string& error);

// Feeds the bytes of the file to `digests`; false when it cannot be read.
bool AddFile(const boost::filesystem::path& path, FileDigests& digests);

}  // namespace Vintrel::Engine
