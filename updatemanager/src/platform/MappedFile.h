// A file mapped into memory, so that a file of any size is read or written
// without the heap growing with it (a patch rebuilds a release's whole file
// from another whole file). Like every file the updater keeps, it is never
// reached through a link. Part of the platform layer.
#pragma once

#include <cstdint>
#include <string>

namespace Vintrel::Engine::Platform {

class MappedFile {
 public:
  MappedFile() = default;
  // Unmaps and closes, as Close does.
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Maps the regular file at `path` for reading; false, with the reason in
  // `error`, when it is missing, a link or anything but a regular file, or
  // cannot be mapped.
  bool OpenForReading(const std::string& path, std::string& error);
  // Creates the file at `path`, which must not exist, owner-only, with room
  // for `size` bytes reserved on its disk (so that a full disk fails here,
  // not while the mapping is written), and maps it for writing.
  bool Create(const std::string& path, std::int64_t size, std::string& error);

  // The mapped bytes; null for an empty file.
  const unsigned char* Data() const { return data_; }
  unsigned char* MutableData() { return data_; }
  std::int64_t Size() const { return size_; }

  // Unmaps and closes the file; false, with the reason in `error`, when
  // either fails. Written pages reach the file through the system's cache,
  // as a write would.
  bool Close(std::string& error);

 private:
  void Release();
  // Maps the size_ bytes of the open file, for writing too when `writable`;
  // false, with the reason in `error` and everything released, when that
  // fails.
  bool Map(bool writable, std::string& error);

  // A file descriptor, or a Windows HANDLE; -1 for none.
  static constexpr std::intptr_t kNoHandle = -1;
  std::intptr_t handle_ = kNoHandle;
  // Windows' mapping object (0 for none); elsewhere the mapping needs none.
  [[maybe_unused]] std::intptr_t mapping_ = 0;
  unsigned char* data_ = nullptr;
  std::int64_t size_ = 0;
};

}  // namespace Vintrel::Engine::Platform
