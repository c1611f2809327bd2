/*
 * Computes MD5 and SHA-256 digests of files and of bytes fed piece by piece. Whole-file functions
 * pass their bytes through ReadFileBlocks, except OwnFileSha256, which walks a mapping instead.
 * FileDigests keeps one OpenSSL context per algorithm, and HexOf reads a result without ending the
 * context. An unreadable file is reported by the return value, whereas a failure inside OpenSSL is
 * thrown.
 */
#include "foundation/FileDigest.h"

#include <Poco/Crypto/DigestEngine.h>
#include <openssl/evp.h>

#include <algorithm>
#include <boost/filesystem/operations.hpp>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <vector>

#include "platform/FileStream.h"
#include "platform/MappedFile.h"

namespace Vintrel::Engine {

namespace fs = boost::filesystem;

namespace {

// Hands the file's bytes to `take` a megabyte at a time, read straight into
// our buffer, because one system call per small block costs more than the
// hashing saves. False when the file cannot be opened or read.
bool ReadFileBlocks(const fs::path& path, const std::function<void(const char*, std::size_t)>& take) {
  constexpr std::size_t kReadSize = 1 << 20;
  std::ifstream file;
  // Turns off the stream's own buffer. It has to come before the file is opened, because libstdc++
  // ignores the request on an open file.
  file.rdbuf()->pubsetbuf(nullptr, 0);
  Platform::OpenFileStream(file, path.string(), std::ios::binary);
  if (!file.is_open()) return false;
  std::vector<char> buffer(kReadSize);
  while (true) {
    file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto count = static_cast<std::size_t>(file.gcount());
    if (count == 0) break;
    take(buffer.data(), count);
    // A short read sets the fail bit although its bytes are good, so they are handed over before
    // this test. A file of 1,500,000 bytes comes as 1,048,576 and then 451,424.
    if (!file) break;
  }
  // Reaching the end sets only the eof and fail bits; the bad bit means a real read error. By then
  // `take` may have had some blocks, so on false the caller must drop what it gathered.
  return !file.bad();
}

void Start(evp_md_ctx_st* context, const EVP_MD* type) {
  if (EVP_DigestInit_ex(context, type, nullptr) != 1) throw std::runtime_error("cannot start a digest");
}

std::string HexOf(const evp_md_ctx_st* context) {
  // Finished on a copy, so that feeding may go on.
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> copy(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!copy || EVP_MD_CTX_copy_ex(copy.get(), context) != 1 || EVP_DigestFinal_ex(copy.get(), digest, &size) != 1) {
    throw std::runtime_error("cannot finish a digest");
  }
  return Poco::DigestEngine::digestToHex(Poco::DigestEngine::Digest(digest, digest + size));
}

}  // namespace

bool PathExists(const fs::path& path) {
  boost::system::error_code error;
  return !path.empty() && fs::exists(path, error) && !error;
}

std::uint64_t FileSize(const fs::path& path) {
  boost::system::error_code error;
  const auto size = fs::file_size(path, error);
  // An empty file gives 0 too, so the result alone does not tell it from a failure.
  return error ? 0 : static_cast<std::uint64_t>(size);
}

std::string FileMd5(const fs::path& path) {
  // The digest is fed in 8192-byte blocks. OpenSSL's MD5 (through POCO) is
  // faster than POCO's own MD5Engine and gives the same digest.
  constexpr std::size_t kBlockSize = 8192;
  Poco::Crypto::DigestEngine engine("MD5");
  const bool read = ReadFileBlocks(path, [&](const char* data, std::size_t count) {
    // A full block of 1,048,576 bytes makes 128 updates; `std::min` shortens the last one when the
    // count is no multiple of 8192.
    for (std::size_t offset = 0; offset < count; offset += kBlockSize) {
      engine.update(data + offset, std::min(kBlockSize, count - offset));
    }
  });
  // An empty file was still read, so it gives the digest of no bytes, not "".
  return read ? Poco::DigestEngine::digestToHex(engine.digest()) : "";
}

std::string FileSha256(const fs::path& path) {
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context) throw std::bad_alloc();
  Start(context.get(), EVP_sha256());
  const bool read = ReadFileBlocks(path, [&](const char* data, std::size_t count) {
    if (EVP_DigestUpdate(context.get(), data, count) != 1) throw std::runtime_error("cannot update a digest");
  });
  return read ? HexOf(context.get()) : "";
}

// Defined here so that the header can do with a forward declaration of OpenSSL's type.
void FileDigests::Free::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

FileDigests::FileDigests() : md5_(EVP_MD_CTX_new()), sha256_(EVP_MD_CTX_new()) {
  if (!md5_ || !sha256_) throw std::bad_alloc();
  Reset();
}

FileDigests::~FileDigests() = default;

void FileDigests::Update(const char* data, std::size_t size) {
  UpdateMd5(data, size);
  UpdateSha256(data, size);
}

// Touches only the MD5 context, as its twin touches only the SHA-256 one, which is what lets two
// threads feed them. Update and Reset use both, so neither may overlap with such feeding.
void FileDigests::UpdateMd5(const char* data, std::size_t size) {
  if (EVP_DigestUpdate(md5_.get(), data, size) != 1) throw std::runtime_error("cannot update a digest");
}

void FileDigests::UpdateSha256(const char* data, std::size_t size) {
  if (EVP_DigestUpdate(sha256_.get(), data, size) != 1) throw std::runtime_error("cannot update a digest");
}

void FileDigests::Reset() {
  // Starting a used context again discards what it was fed, so the same two contexts serve for the
  // object's whole life.
  Start(md5_.get(), EVP_md5());
  Start(sha256_.get(), EVP_sha256());
}

std::string FileDigests::Md5Hex() const { return HexOf(md5_.get()); }
std::string FileDigests::Sha256Hex() const { return HexOf(sha256_.get()); }

// Nothing is reset first: the file's bytes follow those already fed, as when a partly downloaded
// file is continued. After false, part of the file may be in the digests.
bool AddFile(const fs::path& path, FileDigests& digests) {
  return ReadFileBlocks(path, [&](const char* data, std::size_t count) { digests.Update(data, count); });
}

std::optional<std::string> OwnFileSha256(const fs::path& path, std::string& error) {
  Platform::MappedFile file;
  if (!file.OpenForReading(path.string(), error)) return std::nullopt;
  constexpr std::int64_t kChunk = 1 << 20;
  FileDigests digests;
  for (std::int64_t done = 0; done < file.Size(); done += kChunk) {
    // A file of 2.5 MiB is fed as 1 MiB, 1 MiB and 0.5 MiB; an empty one skips the loop and gives
    // the digest of no bytes.
    const auto chunk = static_cast<std::size_t>(std::min(kChunk, file.Size() - done));
    digests.UpdateSha256(reinterpret_cast<const char*>(file.Data() + done), chunk);
  }
  return digests.Sha256Hex();
}

}  // namespace Vintrel::Engine
