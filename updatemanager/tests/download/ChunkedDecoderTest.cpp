#include "download/ChunkedDecoder.h"

#include <gtest/gtest.h>

#include <string>

namespace Vintrel::Engine {
namespace {

struct Decoded {
  std::string payload;
  bool last_chunk;
  bool done;
  bool failed;
  bool surplus;
};

// Feeds `raw` in pieces of `piece` bytes, as a socket may hand it over.
Decoded Decode(const std::string& raw, std::size_t piece) {
  ChunkedDecoder decoder;
  Decoded result{};
  for (std::size_t at = 0; at < raw.size(); at += piece) {
    std::string part = raw.substr(at, piece);
    result.payload += part.substr(0, decoder.Decode(part.data(), part.size()));
  }
  result.last_chunk = decoder.LastChunk();
  result.done = decoder.Done();
  result.failed = decoder.Failed();
  result.surplus = decoder.Surplus();
  return result;
}

TEST(ChunkedDecoder, TakesOutTheFramingHoweverTheBytesAreSplit) {
  const struct {
    std::string raw;
    std::string payload;
    bool last_chunk;
    bool done;
    bool failed;
    bool surplus;
  } cases[] = {
      {"5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", "hello world", true, true, false, false},
      {"A\r\n0123456789\r\na\r\nabcdefghij\r\n0\r\n\r\n", "0123456789abcdefghij", true, true, false, false},
      {"5;name=value\r\nhello\r\n0;x\r\n\r\n", "hello", true, true, false, false},
      {"5 \r\nhello\r\n0\r\n\r\n", "hello", true, true, false, false},
      {"5\nhello\n0\n\n", "hello", true, true, false, false},
      {"5\r\nhello\r\n0\r\nX-Checksum: 1\r\nX-Other: 2\r\n\r\n", "hello", true, true, false, false},
      {"000005\r\nhello\r\n0\r\n\r\n", "hello", true, true, false, false},
      // The server may close after the last chunk.
      {"5\r\nhello\r\n0\r\n", "hello", true, false, false, false},
      {"5\r\nhello\r\n0\r\nX-Checksum: 1\r\n", "hello", true, false, false, false},
      // Cut short: the payload so far, never the end.
      {"5\r\nhel", "hel", false, false, false, false},
      {"5\r\nhello\r\n", "hello", false, false, false, false},
      {"5\r\nhello", "hello", false, false, false, false},
      {"", "", false, false, false, false},
      // Anything after the end belongs to no body.
      {"5\r\nhello\r\n0\r\n\r\nHTTP/1.1 200 OK\r\n", "hello", true, true, false, true},
      // Broken framing stops the decoding where it is found.
      {"zz\r\nhello\r\n0\r\n\r\n", "", false, false, true, false},
      {"\r\nhello\r\n0\r\n\r\n", "", false, false, true, false},
      {"-5\r\nhello\r\n0\r\n\r\n", "", false, false, true, false},
      {"5\r\nhelloX\r\n0\r\n\r\n", "hello", false, false, true, false},
      {"5\rXhello\r\n0\r\n\r\n", "", false, false, true, false},
      {"5\r\nhello\rX0\r\n\r\n", "hello", false, false, true, false},
      {"5\r\nhello\r\n0\r\n\rX", "hello", false, false, true, false},
      {"5x\r\nhello\r\n0\r\n\r\n", "", false, false, true, false},
      // More digits than any file needs would overflow the count.
      {"10000000000000000\r\nhello\r\n", "", false, false, true, false},
  };
  for (const auto& c : cases) {
    for (std::size_t piece = 1; piece <= c.raw.size() + 1; ++piece) {
      const Decoded d = Decode(c.raw, piece);
      const std::string where = "\"" + c.raw + "\" in pieces of " + std::to_string(piece);
      EXPECT_EQ(d.payload, c.payload) << where;
      EXPECT_EQ(d.last_chunk, c.last_chunk) << where;
      EXPECT_EQ(d.done, c.done) << where;
      EXPECT_EQ(d.failed, c.failed) << where;
      EXPECT_EQ(d.surplus, c.surplus) << where;
    }
  }
}

}  // namespace
}  // namespace Vintrel::Engine
