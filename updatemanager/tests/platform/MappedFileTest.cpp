// Files mapped to rebuild a release from a patch, on whichever system the
// tests run: what is written through a mapping is the file's, and only a
// regular file of the updater's own is mapped.
#include "platform/MappedFile.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <cstring>

#include "support/SampleBytes.h"
#include "support/TempDir.h"

namespace Vintrel::Engine::Platform {
namespace {

namespace fs = boost::filesystem;
using Testing::ReadFile;
using Testing::TempDir;
using Testing::WriteFile;

TEST(MappedFileTest, WhatIsWrittenThroughAMappingIsReadBack) {
  TempDir dir;
  const std::string path = (dir.Path() / "rebuilt").string();
  const std::string bytes = Testing::SampleBytes(3 << 20);
  std::string error;
  {
    MappedFile out;
    ASSERT_TRUE(out.Create(path, static_cast<std::int64_t>(bytes.size()), error)) << error;
    std::memcpy(out.MutableData(), bytes.data(), bytes.size());
    ASSERT_TRUE(out.Close(error)) << error;
  }
  EXPECT_TRUE(ReadFile(path) == bytes);
  MappedFile in;
  ASSERT_TRUE(in.OpenForReading(path, error)) << error;
  ASSERT_EQ(in.Size(), static_cast<std::int64_t>(bytes.size()));
  EXPECT_EQ(std::memcmp(in.Data(), bytes.data(), bytes.size()), 0);

  // An empty file maps to nothing, both ways.
  const std::string empty = (dir.Path() / "empty").string();
  MappedFile none;
  ASSERT_TRUE(none.Create(empty, 0, error)) << error;
  EXPECT_EQ(none.Data(), nullptr);
  ASSERT_TRUE(none.Close(error)) << error;
  ASSERT_TRUE(none.OpenForReading(empty, error)) << error;
  EXPECT_EQ(none.Size(), 0);
}

TEST(MappedFileTest, OnlyANewFileIsCreatedAndOnlyARegularOneRead) {
  TempDir dir;
  const std::string there = (dir.Path() / "there").string();
  WriteFile(there, "kept");
  std::string error;
  MappedFile file;
  EXPECT_FALSE(file.Create(there, 10, error));
  EXPECT_EQ(ReadFile(there), "kept");
  EXPECT_FALSE(file.OpenForReading((dir.Path() / "missing").string(), error));
  error.clear();
  EXPECT_FALSE(file.OpenForReading(dir.Path().string(), error));
  EXPECT_FALSE(error.empty());
#ifndef _WIN32
  // A link is refused, whatever it leads to.
  fs::create_symlink(there, dir.Path() / "link");
  EXPECT_FALSE(file.OpenForReading((dir.Path() / "link").string(), error));
  EXPECT_EQ(error, "a symbolic link");
  EXPECT_FALSE(file.Create((dir.Path() / "link").string(), 10, error));
  EXPECT_EQ(ReadFile(there), "kept");
#endif
}

}  // namespace
}  // namespace Vintrel::Engine::Platform
