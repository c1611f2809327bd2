#include "download/AppendFileStream.h"

namespace Vintrel::UpdateManager {

AppendFileBuf::AppendFileBuf() : buffer_(kAppendBufferSize) { setp(buffer_.data(), buffer_.data() + buffer_.size()); }

AppendFileBuf::~AppendFileBuf() { Close(); }

bool AppendFileBuf::Open(const std::string& path, FileDigests* digests) {
  if (!file_.Open(path)) return false;
  digests_ = digests;
  written_ = file_.SizeAtOpen();
  return true;
}

bool AppendFileBuf::Close() {
  if (!file_.IsOpen()) return true;
  const bool flushed = Flush();
  return file_.Close() && flushed;
}

bool AppendFileBuf::Flush() {
  const std::streamsize pending = pptr() - pbase();
  if (pending == 0) return true;
  const bool done = file_.IsOpen() && file_.Write(pbase(), static_cast<std::size_t>(pending));
  if (done && digests_ != nullptr) digests_->Update(pbase(), static_cast<std::size_t>(pending));
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  if (done) written_ += pending;
  return done;
}

AppendFileBuf::int_type AppendFileBuf::overflow(int_type c) {
  if (!Flush()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int AppendFileBuf::sync() { return Flush() ? 0 : -1; }

AppendFileBuf::pos_type AppendFileBuf::seekoff(off_type offset, std::ios::seekdir direction, std::ios::openmode which) {
  if (offset != 0 || direction != std::ios::cur || !(which & std::ios::out) || !file_.IsOpen()) {
    return pos_type(off_type(-1));
  }
  return pos_type(static_cast<off_type>(written_ + (pptr() - pbase())));
}

AppendFileStream::AppendFileStream(const std::string& path, FileDigests* digests) : std::ostream(&buffer_) {
  if (!buffer_.Open(path, digests)) setstate(std::ios::failbit);
}

void AppendFileStream::close() {
  if (!buffer_.Close()) setstate(std::ios::failbit);
}

}  // namespace Vintrel::UpdateManager
