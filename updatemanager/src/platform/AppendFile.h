// A file a download appends to. It is never reached through a symbolic
// link: a download must not write into a file the updater did not create.
// Part of the platform layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Vintrel::Engine::Platform {

class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Opens `path` for appending, creating it readable and writable by its
  // owner only when absent; false when it cannot be opened or is a
  // symbolic link. Unless `shared`, no other process may write the file
  // while it is open (on Windows; elsewhere nothing locks it).
  bool Open(const std::string& path, bool shared = false);
  bool IsOpen() const { return handle_ != kNoHandle; }
  // The file's size when it was opened.
  std::int64_t SizeAtOpen() const { return size_at_open_; }
  // Writes all of `data`; false when that failed.
  bool Write(const char* data, std::size_t size);
  // False when closing failed (and so may the last writes have).
  bool Close();

 private:
  // A file descriptor, or a Windows HANDLE; both use -1 for none.
  static constexpr std::intptr_t kNoHandle = -1;
  std::intptr_t handle_ = kNoHandle;
  std::int64_t size_at_open_ = 0;
};

}  // namespace Vintrel::Engine::Platform
