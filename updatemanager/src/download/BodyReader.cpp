#include "download/BodyReader.h"

#include <Poco/Net/SSLException.h>
#include <Poco/Net/StreamSocket.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace Vintrel::Engine {

namespace net = Poco::Net;

namespace {

// As POCO's session decides: these answers never have a body.
bool HasNoBody(int status) {
  return status < 200 || status == net::HTTPResponse::HTTP_NO_CONTENT || status == net::HTTPResponse::HTTP_NOT_MODIFIED;
}

}  // namespace

BodyReader::BodyReader() : read_ahead_(0) {}

void BodyReader::Start(net::HTTPClientSession& session, const net::HTTPResponse& response) {
  session_ = &session;
  // Draining an empty buffer leaves the old contents in place.
  read_ahead_.resize(0);
  session.drainBuffer(read_ahead_);
  read_ahead_used_ = 0;
  chunks_ = ChunkedDecoder();
  cut_ = false;
  length_left_ = 0;
  if (HasNoBody(response.getStatus())) {
    framing_ = Framing::Length;
  } else if (response.getChunkedTransferEncoding()) {
    framing_ = Framing::Chunked;
  } else if (response.hasContentLength()) {
    framing_ = Framing::Length;
    length_left_ = static_cast<std::uint64_t>(std::max<std::int64_t>(0, response.getContentLength64()));
  } else {
    framing_ = Framing::UntilClose;
  }
  ended_ = framing_ == Framing::Length && length_left_ == 0;
}

bool BodyReader::AtMessageEnd() const {
  if (!ended_ || cut_ || read_ahead_used_ < read_ahead_.size()) return false;
  if (framing_ == Framing::Chunked) return chunks_.Done() && !chunks_.Surplus();
  return framing_ == Framing::Length;
}

std::size_t BodyReader::TakeReadAhead(char* into, std::size_t size) {
  const std::size_t count = std::min(size, read_ahead_.size() - read_ahead_used_);
  if (count > 0) std::memcpy(into, read_ahead_.begin() + read_ahead_used_, count);
  read_ahead_used_ += count;
  return count;
}

bool BodyReader::Readable() {
  // For TLS, available() counts the decrypted bytes OpenSSL holds, and the
  // base class's the bytes the descriptor holds; for plain TCP both are the
  // descriptor's. One system call where a poll costs four.
  net::SocketImpl* socket = session_->socket().impl();
  if (socket->available() > 0) return true;
  return socket->secure() && socket->net::SocketImpl::available() > 0;
}

std::size_t BodyReader::Frame(char* data, std::size_t raw) {
  switch (framing_) {
    case Framing::Length:
      length_left_ -= raw;
      ended_ = length_left_ == 0;
      return raw;
    case Framing::Chunked: {
      const std::size_t payload = chunks_.Decode(data, raw);
      if (chunks_.Failed()) {
        ended_ = true;
        cut_ = true;
      } else if (chunks_.LastChunk()) {
        ended_ = true;
      }
      return payload;
    }
    case Framing::UntilClose:
      return raw;
  }
  return raw;
}

void BodyReader::EndOfStream() {
  ended_ = true;
  cut_ = framing_ != Framing::UntilClose;
}

std::size_t BodyReader::Read(char* into, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size && !ended_) {
    std::size_t want = size - filled;
    // Never past a known length: what follows belongs to the next answer.
    if (framing_ == Framing::Length) want = static_cast<std::size_t>(std::min<std::uint64_t>(want, length_left_));
    std::size_t raw = TakeReadAhead(into + filled, want);
    if (raw == 0) {
      // Once some of the body is in, only what has already arrived is taken.
      if (filled > 0 && !Readable()) break;
      int received = 0;
      try {
        received =
            session_->socket().receiveBytes(into + filled, static_cast<int>(std::min<std::size_t>(want, INT_MAX)));
      } catch (const net::SSLConnectionUnexpectedlyClosedException&) {
        // A TLS peer that closes without saying so, as many do after a body
        // without a length: the end of the stream, as POCO's HTTPS session
        // reads it too.
      }
      if (received <= 0) {
        EndOfStream();
        break;
      }
      raw = static_cast<std::size_t>(received);
    }
    filled += Frame(into + filled, raw);
  }
  return filled;
}

}  // namespace Vintrel::Engine
