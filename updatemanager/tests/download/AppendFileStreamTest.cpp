#include "download/AppendFileStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "support/Md5.h"
#include "support/Sha256.h"
#include "support/TempDir.h"

namespace Vintrel::Engine {
namespace {

using Testing::ReadFile;
using Testing::TempDir;
using Testing::WriteFile;

TEST(AppendFileStream, AppendsAndKnowsItsPositionAcrossBatches) {
  TempDir dir;
  const std::string path = dir / "download.bin";
  WriteFile(path, "already here|");
  std::string expected = "already here|";

  AppendFileStream out(path);
  ASSERT_TRUE(out.is_open());
  EXPECT_EQ(static_cast<std::int64_t>(out.tellp()), 13);
  // Enough 8 KiB chunks to pass the batch size several times.
  for (int i = 0; i < 400; ++i) {
    const std::string chunk(8192, static_cast<char>('a' + i % 26));
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    expected += chunk;
    ASSERT_EQ(static_cast<std::size_t>(out.tellp()), expected.size()) << i;
  }
  out << "tail";
  expected += "tail";
  out.close();
  EXPECT_TRUE(out.good());
  EXPECT_EQ(ReadFile(path), expected);
}

TEST(AppendFileStream, CreatesAMissingFileAndFlushesOnDestruction) {
  TempDir dir;
  const std::string path = dir / "new.bin";
  {
    AppendFileStream out(path);
    out << "written";
    EXPECT_EQ(out.tellp(), 7);
  }
  EXPECT_EQ(ReadFile(path), "written");
}

// With digests, what is written is hashed on other threads through a few
// blocks that are also the write buffer: once the stream is closed, the
// digests hold every byte, in order, whether the bytes were written or put
// straight into the buffer, across any number of blocks.
TEST(AppendFileStream, WithDigestsEveryByteIsHashedOnceTheStreamIsClosed) {
  std::string bytes(kHashingBlocks * kHashingBlockSize * 3 + 12345, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7919 >> 5);
  const std::size_t sizes[] = {0,
                               1,
                               kHashingBlockSize - 1,
                               kHashingBlockSize,
                               kHashingBlockSize + 1,
                               kHashingBlocks * kHashingBlockSize,
                               bytes.size()};
  for (const std::size_t size : sizes) {
    for (const bool direct : {false, true}) {
      TempDir dir;
      const std::string path = dir / "download.bin";
      const std::string content = bytes.substr(0, size);
      FileDigests digests;
      AppendFileStream out(path, &digests);
      ASSERT_TRUE(out.is_open());
      for (std::size_t at = 0; at < size;) {
        // Pieces of odd sizes, so that blocks end in the middle of them.
        const std::size_t piece = std::min<std::size_t>(size - at, 70001);
        if (direct) {
          const auto [room, space] = out.Room(64 * 1024);
          ASSERT_NE(room, nullptr);
          ASSERT_GE(space, 64u * 1024u);
          const std::size_t count = std::min(piece, space);
          std::memcpy(room, content.data() + at, count);
          out.Commit(count);
          at += count;
        } else {
          out.write(content.data() + at, static_cast<std::streamsize>(piece));
          at += piece;
        }
        ASSERT_EQ(static_cast<std::size_t>(out.tellp()), at);
      }
      out.close();
      EXPECT_TRUE(out.good());
      EXPECT_EQ(digests.Md5Hex(), Testing::Md5Hex(content)) << size << (direct ? " direct" : " written");
      EXPECT_EQ(digests.Sha256Hex(), Testing::Sha256Hex(content)) << size << (direct ? " direct" : " written");
      EXPECT_TRUE(ReadFile(path) == content) << size;
    }
  }
}

TEST(AppendFileStream, AFileThatCannotBeOpenedFails) {
  TempDir dir;
  AppendFileStream out(dir / "no-such-folder/file.bin");
  EXPECT_FALSE(out.is_open());
  EXPECT_TRUE(out.fail());
  EXPECT_EQ(out.tellp(), -1);
}

}  // namespace
}  // namespace Vintrel::Engine
