/*
 * Runs ResumePoint against a table of file states and checks the offset from which a download
 * would go on. A row's make function sets up its state at one shared path, which the loop clears
 * first, so no row depends on another. Only a regular file of the same release, shorter than a
 * known size, expects its own length; the other rows expect 0.
 */
#include "download/ResumePoint.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>
#include <functional>

#include "support/TempDir.h"

namespace Vintrel::Engine {
namespace {

namespace fs = boost::filesystem;
using Testing::TempDir;
using Testing::WriteFile;

TEST(ResumePoint, GoesOnOnlyFromAPlainPartOfTheSameReleaseShortOfItsEnd) {
  TempDir dir;
  const fs::path file = dir / "setup.exe";
  const fs::path other = dir / "elsewhere.bin";
  const struct {
    const char* name;
    std::function<void()> make;
    std::int64_t size;
    bool same_release;
    std::int64_t start;
  } cases[] = {
      {"a part of the release", [&] { WriteFile(file.string(), "12345"); }, 10, true, 5},
      {"a part, the size not known", [&] { WriteFile(file.string(), "12345"); }, 0, true, 0},
      {"a part of another release", [&] { WriteFile(file.string(), "12345"); }, 10, false, 0},
      {"no file", [] {}, 10, true, 0},
      {"an empty file", [&] { WriteFile(file.string(), ""); }, 10, true, 0},
      {"the whole file", [&] { WriteFile(file.string(), "1234567890"); }, 10, true, 0},
      {"more than the release", [&] { WriteFile(file.string(), "1234567890x"); }, 10, true, 0},
      {"a link to a part",
       [&] {
         // The target holds 5 of 10 bytes, like the first row, so only the link explains the 0.
         WriteFile(other.string(), "12345");
         fs::create_symlink(other, file);
       },
       10, true, 0},
      {"a folder", [&] { fs::create_directories(file / "inside"); }, 10, true, 0},
  };
  for (const auto& c : cases) {
    // The folder row leaves a non-empty directory, which plain remove would refuse.
    fs::remove_all(file);
    fs::remove(other);
    c.make();
    EXPECT_EQ(ResumePoint(file, c.size, c.same_release), c.start) << c.name;
  }
}

}  // namespace
}  // namespace Vintrel::Engine
