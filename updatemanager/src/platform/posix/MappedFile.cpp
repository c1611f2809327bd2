/*
 * Maps a whole regular file into memory, either an existing one for reading or a new one of a
 * given size for writing. OpenForReading and Create first drop what the object held, then open the
 * descriptor, set the size and leave the mapping to Map. An empty file succeeds with a null data
 * pointer, because mmap refuses a length of zero. Release cleans up silently, while Close does the
 * same work and reports errors.
 */
#include "platform/MappedFile.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vintrel::Engine::Platform {

namespace {
std::string Reason(int code) { return strerror(code); }
}  // namespace

MappedFile::~MappedFile() { Release(); }

void MappedFile::Release() {
  // munmap needs the mapped length, so size_ is reset only after this.
  if (data_ != nullptr) munmap(data_, static_cast<std::size_t>(size_));
  data_ = nullptr;
  if (handle_ != kNoHandle) close(static_cast<int>(handle_));
  handle_ = kNoHandle;
  size_ = 0;
}

bool MappedFile::OpenForReading(const std::string& path, std::string& error) {
  Release();
  // Non-blocking, so that a FIFO in the file's place is refused, not waited on.
  const int descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0) {
    // O_NOFOLLOW makes open fail with ELOOP when the last part of the path is a symbolic link.
    error = errno == ELOOP ? "a symbolic link" : Reason(errno);
    return false;
  }
  handle_ = descriptor;
  struct stat status {};
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    error = "not a regular file";
    Release();
    return false;
  }
  size_ = static_cast<std::int64_t>(status.st_size);
  return size_ == 0 || Map(false, error);
}

bool MappedFile::Create(const std::string& path, std::int64_t size, std::string& error) {
  Release();
  const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  if (descriptor < 0) {
    error = Reason(errno);
    return false;
  }
  handle_ = descriptor;
  if (size > 0) {
    // Writing a mapped page the disk has no room for would end the process.
    const int reserved = posix_fallocate(descriptor, 0, static_cast<off_t>(size));
    // posix_fallocate returns its error code and does not set errno.
    if (reserved != 0) {
      error = Reason(reserved);
      Release();
      return false;
    }
  }
  size_ = size;
  return size_ == 0 || Map(true, error);
}

bool MappedFile::Map(bool writable, std::string& error) {
  // Only a shared mapping carries writes through to the file; the private one is for reading.
  void* mapped = mmap(nullptr, static_cast<std::size_t>(size_), writable ? PROT_READ | PROT_WRITE : PROT_READ,
                      writable ? MAP_SHARED : MAP_PRIVATE, static_cast<int>(handle_), 0);
  if (mapped == MAP_FAILED) {
    error = Reason(errno);
    Release();
    return false;
  }
  data_ = static_cast<unsigned char*>(mapped);
  return true;
}

bool MappedFile::Close(std::string& error) {
  bool written = true;
  if (data_ != nullptr && munmap(data_, static_cast<std::size_t>(size_)) != 0) {
    error = Reason(errno);
    written = false;
  }
  data_ = nullptr;
  // The descriptor is closed even when munmap failed; testing `written` last keeps the first error
  // from being overwritten.
  if (handle_ != kNoHandle && close(static_cast<int>(handle_)) != 0 && written) {
    error = Reason(errno);
    written = false;
  }
  handle_ = kNoHandle;
  size_ = 0;
  return written;
}

}  // namespace Vintrel::Engine::Platform
