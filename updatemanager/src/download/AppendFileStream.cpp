/*
 * Gathers output in a block of kAppendBufferSize and appends it to the file through Flush, which
 * overflow, sync, Room and Close share. With digests, each written block goes to the hashing queue
 * and another takes its place. A failed write stays noted in failed_, so Close reports it even if
 * later writes succeed.
 */
#include "download/AppendFileStream.h"

#include <algorithm>

namespace Vintrel::Engine {

AppendFileBuf::AppendFileBuf() { setp(nullptr, nullptr); }

AppendFileBuf::~AppendFileBuf() { Close(); }

void AppendFileBuf::Use(char* block) { setp(block, block + kAppendBufferSize); }

bool AppendFileBuf::Open(const std::string& path, FileDigests* digests) {
  if (!file_.Open(path)) return false;
  written_ = file_.SizeAtOpen();
  if (digests != nullptr) {
    hashing_ = std::make_unique<HashingQueue>(*digests);
    Use(hashing_->Take());
  } else {
    own_.resize(kAppendBufferSize);
    Use(own_.data());
  }
  return true;
}

bool AppendFileBuf::Close() {
  if (!file_.IsOpen()) return true;
  bool done = Flush();
  if (hashing_) {
    try {
      hashing_->Drain();
    } catch (const std::exception&) {
      done = false;
    }
    hashing_.reset();
  }
  setp(nullptr, nullptr);
  // The file's Close stands first so that it runs even after an earlier step failed.
  return file_.Close() && done && !failed_;
}

bool AppendFileBuf::Flush() {
  const std::streamsize pending = pptr() - pbase();
  if (pending == 0) return true;
  const bool done = file_.IsOpen() && file_.Write(pbase(), static_cast<std::size_t>(pending));
  if (!done) {
    // What could not be written is dropped, never hashed.
    failed_ = true;
    Use(pbase());
    return false;
  }
  written_ += pending;
  if (hashing_) {
    // The queue may still be hashing this block on another thread, so writing goes on in the one
    // Take returns.
    hashing_->Give(pbase(), static_cast<std::size_t>(pending));
    Use(hashing_->Take());
  } else {
    Use(pbase());
  }
  return true;
}

std::pair<char*, std::size_t> AppendFileBuf::Room(std::size_t at_least) {
  if (pbase() == nullptr) return {nullptr, 0};
  // A request above the buffer's size is met by an empty buffer, as no flush could free more.
  if (static_cast<std::size_t>(epptr() - pptr()) < std::min(at_least, kAppendBufferSize) && !Flush()) {
    return {nullptr, 0};
  }
  return {pptr(), static_cast<std::size_t>(epptr() - pptr())};
}

void AppendFileBuf::Commit(std::size_t count) {
  pbump(static_cast<int>(std::min(count, static_cast<std::size_t>(epptr() - pptr()))));
}

AppendFileBuf::int_type AppendFileBuf::overflow(int_type c) {
  if (pbase() == nullptr || !Flush()) return traits_type::eof();
  // An eof argument asks for the flush alone; a character becomes the first one in the emptied
  // block.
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
  // written_ starts at the size at open: 1000 bytes there, 500 flushed and 20 pending give 1520.
  return pos_type(static_cast<off_type>(written_ + (pptr() - pbase())));
}

// The base is built before buffer_, so it only gets the address here; the file is opened in the
// body.
AppendFileStream::AppendFileStream(const std::string& path, FileDigests* digests) : std::ostream(&buffer_) {
  if (!buffer_.Open(path, digests)) setstate(std::ios::failbit);
}

void AppendFileStream::close() {
  if (!buffer_.Close()) setstate(std::ios::failbit);
}

}  // namespace Vintrel::Engine
