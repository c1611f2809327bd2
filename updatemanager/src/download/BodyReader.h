// BodyReader: reads an HTTP response body from the session's connection
// straight into the caller's memory, as much as the caller offers in one
// go. POCO's body streams refill a 4 KiB buffer and copy out of it; this
// reads the socket itself, through the session's socket and so under its
// deadlines and stop, after taking over the bytes the session had read
// beyond the response head.
#pragma once

#include <Poco/Buffer.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPResponse.h>

#include <cstddef>
#include <cstdint>

#include "download/ChunkedDecoder.h"

namespace Vintrel::Engine {

class BodyReader {
 public:
  BodyReader();

  // The body of `response`, whose head `session` has just read.
  void Start(Poco::Net::HTTPClientSession& session, const Poco::Net::HTTPResponse& response);

  // Reads body bytes into `into`, at most `size`: waits for the first
  // byte, then takes what else has arrived. 0 once the body has ended.
  // Raises what the socket raises (a time-out, a stop, a reset).
  std::size_t Read(char* into, std::size_t size);

  // The body has ended: its length is in, its last chunk came, or (without
  // either) the connection closed.
  bool Ended() const { return ended_; }
  // It ended short of its length, or before its last chunk, or its chunk
  // framing is broken.
  bool Cut() const { return cut_; }
  // Nothing of it, or after it, is left on the connection: the connection
  // may carry another request.
  bool AtMessageEnd() const;

 private:
  enum class Framing { Length, Chunked, UntilClose };

  // Moves up to `size` of the bytes the session read ahead to `into`.
  std::size_t TakeReadAhead(char* into, std::size_t size);
  // Whether more bytes can be read without waiting.
  bool Readable();
  // Counts `raw` bytes just placed at `data` against the framing; the body
  // bytes among them, moved to `data`.
  std::size_t Frame(char* data, std::size_t raw);
  void EndOfStream();

  Poco::Net::HTTPClientSession* session_ = nullptr;
  Framing framing_ = Framing::Length;
  std::uint64_t length_left_ = 0;
  ChunkedDecoder chunks_;
  Poco::Buffer<char> read_ahead_;
  std::size_t read_ahead_used_ = 0;
  bool ended_ = true;
  bool cut_ = false;
};

}  // namespace Vintrel::Engine
