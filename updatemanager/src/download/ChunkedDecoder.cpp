/*
 * Strips chunk framing with a state machine that takes payload in blocks and framing one byte at a
 * time. The state, the bytes left in the chunk and the digit count live in the object, so a call
 * may stop inside a size line or a chunk and the next resumes there. Feeding "3\r\nabc\r\n" leaves
 * "abc" at the front and returns 3.
 */
#include "download/ChunkedDecoder.h"

#include <algorithm>
#include <cstring>

namespace Vintrel::Engine {

namespace {

// Enough for any file; more would overflow the count.
constexpr int kMaxSizeDigits = 15;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void ChunkedDecoder::EndSizeLine() {
  // Size 0 marks the last chunk. Data is therefore entered only with bytes to copy, and leaves
  // chunk_left_ at 0 for the next size line to build on.
  state_ = chunk_left_ == 0 ? State::TrailerStart : State::Data;
  size_digits_ = 0;
}

std::size_t ChunkedDecoder::Decode(char* data, std::size_t size) {
  std::size_t in = 0;
  std::size_t out = 0;
  while (in < size) {
    if (state_ == State::Failed) break;
    if (state_ == State::Done) {
      surplus_ = true;
      break;
    }
    if (state_ == State::Data) {
      const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_left_, size - in));
      // The two ranges can overlap, hence memmove.
      if (out != in) std::memmove(data + out, data + in, count);
      in += count;
      out += count;
      chunk_left_ -= count;
      if (chunk_left_ == 0) state_ = State::DataEnd;
      continue;
    }
    const char c = data[in++];
    switch (state_) {
      case State::Size:
        // "1a" gives 1 * 16 + 10 = 26; a sixteenth digit fails, even after leading zeros.
        if (const int digit = HexValue(c); digit >= 0 && size_digits_ < kMaxSizeDigits) {
          chunk_left_ = chunk_left_ * 16 + static_cast<std::uint64_t>(digit);
          ++size_digits_;
        } else if (size_digits_ == 0 || digit >= 0) {
          state_ = State::Failed;
        } else if (c == ';' || c == ' ' || c == '\t') {
          state_ = State::Extension;
        } else if (c == '\r') {
          state_ = State::SizeLineEnd;
        } else if (c == '\n') {
          EndSizeLine();
        } else {
          state_ = State::Failed;
        }
        break;
      case State::Extension:
        if (c == '\n') EndSizeLine();
        break;
      case State::SizeLineEnd:
        if (c == '\n') {
          EndSizeLine();
        } else {
          state_ = State::Failed;
        }
        break;
      case State::DataEnd:
      case State::DataLineEnd:
        if (c == '\n') {
          state_ = State::Size;
        } else if (c == '\r' && state_ == State::DataEnd) {
          state_ = State::DataLineEnd;
        } else {
          state_ = State::Failed;
        }
        break;
      case State::TrailerStart:
        // An empty line ends the body; any other first byte opens a trailer line, skipped up to
        // its line feed.
        state_ = c == '\n' ? State::Done : c == '\r' ? State::TrailerEnd : State::TrailerLine;
        break;
      case State::TrailerLine:
        if (c == '\n') state_ = State::TrailerStart;
        break;
      case State::TrailerEnd:
        state_ = c == '\n' ? State::Done : State::Failed;
        break;
      case State::Data:
      case State::Done:
      case State::Failed:
        break;
    }
  }
  return out;
}

}  // namespace Vintrel::Engine
