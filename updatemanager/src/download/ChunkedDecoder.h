// ChunkedDecoder: takes the framing out of a chunked HTTP body in place, so
// that the body is read from the socket in large blocks straight into the
// memory it ends up in. Bytes are fed as they arrive, split anywhere; the
// chunk sizes, extensions, line ends and trailer are removed and the
// payload is moved to the front of what was fed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Vintrel::Engine {

class ChunkedDecoder {
 public:
  // Decodes `size` raw bytes at `data`; the payload among them is moved to
  // `data` and its size returned. Nothing is decoded once the body has
  // ended or the framing was found broken.
  std::size_t Decode(char* data, std::size_t size);

  // The last chunk has come: the payload is whole. What follows it (a
  // trailer) is not waited for: a server may end there.
  bool LastChunk() const { return state_ >= State::TrailerStart && state_ != State::Failed; }
  // The trailer has come too: the connection is at the body's end.
  bool Done() const { return state_ == State::Done; }
  // The framing is not HTTP's (a size that is not hexadecimal or too large,
  // a chunk not followed by its line end).
  bool Failed() const { return state_ == State::Failed; }
  // Bytes fed after the body's end: the connection carries something else.
  bool Surplus() const { return surplus_; }

 private:
  // In the order of a body; from TrailerStart on, the payload is whole.
  enum class State {
    Size,
    Extension,
    SizeLineEnd,
    Data,
    DataEnd,
    DataLineEnd,
    TrailerStart,
    TrailerLine,
    TrailerEnd,
    Done,
    Failed
  };

  void EndSizeLine();

  State state_ = State::Size;
  std::uint64_t chunk_left_ = 0;
  int size_digits_ = 0;
  bool surplus_ = false;
};

}  // namespace Vintrel::Engine
