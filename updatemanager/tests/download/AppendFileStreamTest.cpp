#include "download/AppendFileStream.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace Vintrel::UpdateManager {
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

TEST(AppendFileStream, AFileThatCannotBeOpenedFails) {
  TempDir dir;
  AppendFileStream out(dir / "no-such-folder/file.bin");
  EXPECT_FALSE(out.is_open());
  EXPECT_TRUE(out.fail());
  EXPECT_EQ(out.tellp(), -1);
}

}  // namespace
}  // namespace Vintrel::UpdateManager
