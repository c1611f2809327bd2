// AppendFileStream: an output stream that appends to a file and hands the
// bytes over in large batches. A std::ofstream writes every block of 1 KiB
// or more straight through, one system call per 8 KiB chunk, and asks the
// system for the position at every tellp; this one keeps both in memory.
// The file is never reached through a symbolic link.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/FileDigest.h"
#include "platform/AppendFile.h"

namespace Vintrel::UpdateManager {

constexpr std::size_t kAppendBufferSize = 1 << 20;

class AppendFileBuf : public std::streambuf {
 public:
  AppendFileBuf();
  ~AppendFileBuf() override;

  // Opens `path` for appending, creating it (owner-only) when absent; false
  // when it is a symbolic link. Every byte written from then on is also fed
  // to `digests`, when given, once it is in the file.
  bool Open(const std::string& path, FileDigests* digests);
  // Writes what is pending and closes; false when anything failed.
  bool Close();
  bool IsOpen() const { return file_.IsOpen(); }

 protected:
  int_type overflow(int_type c) override;
  int sync() override;
  // Only the current position can be asked for: the file's size so far.
  pos_type seekoff(off_type offset, std::ios::seekdir direction, std::ios::openmode which) override;

 private:
  bool Flush();

  Platform::AppendFile file_;
  FileDigests* digests_ = nullptr;
  std::vector<char> buffer_;
  std::int64_t written_ = 0;
};

class AppendFileStream : public std::ostream {
 public:
  explicit AppendFileStream(const std::string& path, FileDigests* digests = nullptr);
  bool is_open() const { return buffer_.IsOpen(); }
  // Flushes and closes; sets failbit when that fails.
  void close();

 private:
  AppendFileBuf buffer_;
};

}  // namespace Vintrel::UpdateManager
