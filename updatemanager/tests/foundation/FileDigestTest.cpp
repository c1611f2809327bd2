/*
 * Checks FileSize and FileMd5 on real files against known digests, against Poco's own MD5 engine
 * for content spanning several blocks, and on paths that cannot be read as files.
 */
#include "foundation/FileDigest.h"

#include <Poco/DigestStream.h>
#include <Poco/MD5Engine.h>
#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace Vintrel::Engine {
namespace {

using Testing::TempDir;
using Testing::WriteFile;

TEST(FileDigest, SizeAndMd5OfRealFiles) {
  TempDir dir;
  const struct {
    std::string name;
    std::string content;
    std::string md5;
  } cases[] = {
      {"empty", "", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"fox", "The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
  };
  for (const auto& c : cases) {
    WriteFile(dir / c.name, c.content);
    EXPECT_EQ(FileSize(dir / c.name), c.content.size()) << c.name;
    EXPECT_EQ(FileMd5(dir / c.name), c.md5) << c.name;
  }
}

TEST(FileDigest, BlocksAndAShortLastBlockAgreeWithPocoMd5) {
  TempDir dir;
  std::string content;
  // 24581 bytes are three blocks of 8192 and 5 more. The shifted term makes the blocks differ, so
  // one that is repeated or swapped changes the digest.
  for (int i = 0; i < 8192 * 3 + 5; ++i) content.push_back(static_cast<char>((i * 131) ^ (i >> 7)));
  WriteFile(dir / "blocks", content);

  Poco::MD5Engine reference;
  reference.update(content.data(), content.size());
  EXPECT_EQ(FileMd5(dir / "blocks"), Poco::DigestEngine::digestToHex(reference.digest()));
  EXPECT_EQ(FileSize(dir / "blocks"), content.size());
}

// Size 0 alone does not tell a missing file from an empty one; the digest does, since an empty
// file still has one.
TEST(FileDigest, MissingOrUnreadableGiveZeroAndEmpty) {
  TempDir dir;
  EXPECT_EQ(FileSize(dir / "missing"), 0u);
  EXPECT_EQ(FileMd5(dir / "missing"), "");
  EXPECT_EQ(FileSize(dir.Path()), 0u);
  EXPECT_EQ(FileMd5(dir.Path()), "");
}

}  // namespace
}  // namespace Vintrel::Engine
