// A file held open from the moment it is checked until it has been used, so
// that what was checked is what is unpacked, or, for a program started by
// its name, that the name still leads to it right before the start. Part of
// the platform layer.
#pragma once

#include <cstdint>
#include <string>

namespace Vintrel::Engine::Platform {

class HeldFile {
 public:
  // Opens `path` for reading; IsOpen() tells whether that worked.
  explicit HeldFile(const std::string& path);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  bool IsOpen() const;
  // A path that names the held file itself, not whatever its original name
  // points to now: usable to read it or change its mode.
  const std::string& Path() const { return held_path_; }
  // Whether `path` still names the held file.
  bool IsNamedBy(const std::string& path) const;

 private:
  // A file descriptor, or a Windows HANDLE; both use -1 for none.
  static constexpr std::intptr_t kNoHandle = -1;
  std::intptr_t handle_ = kNoHandle;
  std::string held_path_;
};

}  // namespace Vintrel::Engine::Platform
