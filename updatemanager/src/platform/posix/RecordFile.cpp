#include "platform/RecordFile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace Vintrel::Engine::Platform {

namespace {

bool WriteAll(int descriptor, const std::string& content) {
  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    const ssize_t done = write(descriptor, data, left);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    data += done;
    left -= static_cast<std::size_t>(done);
  }
  return true;
}

}  // namespace

std::optional<std::string> ReadRecordFile(const std::string& path) {
  // O_NONBLOCK: opening a FIFO would otherwise wait for a writer.
  const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0) return std::nullopt;
  std::optional<std::string> content;
  struct stat status {};
  if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
      static_cast<std::size_t>(status.st_size) <= kMaxRecordFileBytes) {
    // One byte more than allowed tells a file that grew since the fstat.
    std::vector<char> buffer(kMaxRecordFileBytes + 1);
    std::size_t total = 0;
    for (;;) {
      const ssize_t done = read(descriptor, buffer.data() + total, buffer.size() - total);
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) {
        if (done == 0) content = std::string(buffer.data(), total);
        break;
      }
      total += static_cast<std::size_t>(done);
      if (total > kMaxRecordFileBytes) break;
    }
  }
  close(descriptor);
  return content;
}

bool WriteRecordFile(const std::string& path, const std::string& content, std::string& error) {
  std::string name = path + ".XXXXXX";
  // mkostemp creates the file with O_EXCL: a link in that place fails it.
  const int descriptor = mkostemp(name.data(), O_CLOEXEC);
  if (descriptor < 0) {
    error = std::string("cannot create a file beside it: ") + strerror(errno);
    return false;
  }
  const bool written = WriteAll(descriptor, content);
  const int write_error = errno;
  const bool closed = close(descriptor) == 0;
  if (!written || !closed) {
    error = std::string("cannot write ") + name + ": " + strerror(written ? errno : write_error);
    unlink(name.c_str());
    return false;
  }
  // A link at `path` is replaced, never followed.
  if (rename(name.c_str(), path.c_str()) != 0) {
    error = std::string("cannot rename ") + name + ": " + strerror(errno);
    unlink(name.c_str());
    return false;
  }
  return true;
}

}  // namespace Vintrel::Engine::Platform
