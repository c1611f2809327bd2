/*
 * Changes and inspects permission bits with stat and chmod, both of which follow links.
 */
#include "platform/FileMode.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

namespace Vintrel::Engine::Platform {

bool MakeExecutable(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return false;
  // Keeps the existing bits and drops the file type: 0644 becomes 0744.
  return chmod(path.c_str(), (info.st_mode & 07777) | S_IXUSR) == 0;
}

bool SetPermissions(const std::string& path, unsigned permissions) {
  // The mask drops set-user-ID, set-group-ID and sticky bits.
  return chmod(path.c_str(), static_cast<mode_t>(permissions & 0777)) == 0;
}

std::optional<std::string> WritableByOthersThan(const std::string& path, unsigned owner) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::string("cannot be looked at: ") + strerror(errno);
  // Tested before the bits, because an owner can change them at will.
  if (info.st_uid != owner) return "owned by user " + std::to_string(info.st_uid);
  if (info.st_mode & S_IWOTH) return std::string("writable by everyone");
  if (info.st_mode & S_IWGRP) return std::string("writable by its group");
  return std::nullopt;
}

}  // namespace Vintrel::Engine::Platform
