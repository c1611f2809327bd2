// AppendFileStream: an output stream that appends to a file and hands the
// bytes over in large batches. A std::ofstream writes every block of 1 KiB
// or more straight through, one system call per 8 KiB chunk, and asks the
// system for the position at every tellp; this one keeps both in memory.
// A reader may also fill its buffer directly (Room, Commit). When digests
// are given, the buffer is a HashingQueue's: what is written is hashed on
// other threads while the writing goes on. The file is never reached
// through a symbolic link.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "download/HashingQueue.h"
#include "foundation/FileDigest.h"
#include "platform/AppendFile.h"

namespace Vintrel::Engine {

constexpr std::size_t kAppendBufferSize = kHashingBlockSize;

class AppendFileBuf : public std::streambuf {
 public:
  AppendFileBuf();
  ~AppendFileBuf() override;

  // Opens `path` for appending, creating it (owner-only) when absent; false
  // when it is a symbolic link. Every byte written from then on is also fed
  // to `digests`, when given, once it is in the file; they are not to be
  // read before Close.
  bool Open(const std::string& path, FileDigests* digests);
  // Writes what is pending, waits until the digests have every byte, and
  // closes; false when anything failed.
  bool Close();
  bool IsOpen() const { return file_.IsOpen(); }

  // Room to write into directly: at least `at_least` bytes (at most
  // kAppendBufferSize), writing out what is pending when less is left; an
  // empty room when that failed.
  std::pair<char*, std::size_t> Room(std::size_t at_least);
  // Counts `count` bytes written into the room as written.
  void Commit(std::size_t count);

 protected:
  int_type overflow(int_type c) override;
  int sync() override;
  // Only the current position can be asked for: the file's size so far.
  pos_type seekoff(off_type offset, std::ios::seekdir direction, std::ios::openmode which) override;

 private:
  bool Flush();

  // Starts the put area on `block`.
  void Use(char* block);

  Platform::AppendFile file_;
  // Without digests, the one buffer.
  std::vector<char> own_;
  std::unique_ptr<HashingQueue> hashing_;
  std::int64_t written_ = 0;
  bool failed_ = false;
};

class AppendFileStream : public std::ostream {
 public:
  explicit AppendFileStream(const std::string& path, FileDigests* digests = nullptr);
  bool is_open() const { return buffer_.IsOpen(); }
  std::pair<char*, std::size_t> Room(std::size_t at_least) { return buffer_.Room(at_least); }
  void Commit(std::size_t count) { buffer_.Commit(count); }
  // Flushes and closes; sets failbit when that fails.
  void close();

 private:
  AppendFileBuf buffer_;
};

}  // namespace Vintrel::Engine
