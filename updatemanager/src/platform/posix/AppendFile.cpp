/*
 * Appends bytes to a file through one descriptor, which opening again or destroying the object
 * closes first.
 */
#include "platform/AppendFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vintrel::Engine::Platform {

AppendFile::~AppendFile() { Close(); }

bool AppendFile::Open(const std::string& path, bool) {
  Close();
  // O_APPEND puts each write at the current end, and O_NOFOLLOW refuses a link as the last path
  // component.
  const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  if (descriptor < 0) return false;
  handle_ = descriptor;
  struct stat status {};
  size_at_open_ = fstat(descriptor, &status) == 0 ? static_cast<std::int64_t>(status.st_size) : 0;
  return true;
}

bool AppendFile::Write(const char* data, std::size_t size) {
  while (size > 0) {
    // A write may take only part of the data, so the loop continues with the rest.
    const ssize_t done = write(static_cast<int>(handle_), data, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

bool AppendFile::Close() {
  if (handle_ == kNoHandle) return true;
  const bool closed = close(static_cast<int>(handle_)) == 0;
  // Forgotten even when closing failed, since the number may be reused.
  handle_ = kNoHandle;
  return closed;
}

}  // namespace Vintrel::Engine::Platform
