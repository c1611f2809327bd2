// "Content-Range", "Content-Disposition" and "Retry-After" values as a server
// may send them,
// URLs as a description or a redirect may give them, and chunked bodies,
// whose decoding must not depend on where the bytes were split.
#include <chrono>
#include <cstdlib>
#include <string>

#include "download/ChunkedDecoder.h"
#include "download/HttpHeaderText.h"

using namespace Vintrel::Engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string value(reinterpret_cast<const char*>(data), size);
  ContentRangeTotal(value);
  ContentRangeOf(value);
  ExtensionFromContentDisposition(value);
  ExtensionOfLastSegment(value);
  RequestTarget(value);
  // Whatever the text, a wait of at most a day.
  const auto wait = RetryAfter(value, std::chrono::system_clock::from_time_t(1797422400));
  if (wait && (wait->count() < 0 || *wait > std::chrono::hours(24))) std::abort();

  std::string whole = value;
  ChunkedDecoder at_once;
  const std::string payload = whole.substr(0, at_once.Decode(whole.data(), whole.size()));
  const std::size_t split = size == 0 ? 0 : data[0] % size;
  std::string first = value.substr(0, split);
  std::string second = value.substr(split);
  ChunkedDecoder in_two;
  std::string parts = first.substr(0, in_two.Decode(first.data(), first.size()));
  parts += second.substr(0, in_two.Decode(second.data(), second.size()));
  if (parts != payload || in_two.Done() != at_once.Done() || in_two.Failed() != at_once.Failed() ||
      in_two.LastChunk() != at_once.LastChunk() || in_two.Surplus() != at_once.Surplus()) {
    std::abort();
  }
  return 0;
}
