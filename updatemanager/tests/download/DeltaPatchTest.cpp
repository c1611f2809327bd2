// Patches made and applied as the release tool and the updater do: the
// exact file rebuilt, and every patch that cannot rebuild the file it is
// listed for refused with why, before anything is decoded where the frame
// already tells.
#include "download/DeltaPatch.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "support/SampleBytes.h"
#include "support/TempDir.h"

namespace Vintrel::Engine {
namespace {

namespace fs = boost::filesystem;
using Testing::ReadFile;
using Testing::TempDir;
using Testing::WriteFile;

class DeltaPatchTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string noise = Testing::SampleBytes(1 << 20);
    old_ = "1.0" + noise;
    new_ = "2.0" + noise.substr(0, 500000) + "changed" + noise.substr(500000);
    WriteFile(Path("old").string(), old_);
    WriteFile(Path("new").string(), new_);
    ASSERT_EQ(MakePatch(Path("old"), Path("new"), Path("patch"), 3), std::nullopt);
  }
  fs::path Path(const std::string& name) const { return dir_.Path() / name; }

  TempDir dir_;
  std::string old_;
  std::string new_;
};

TEST_F(DeltaPatchTest, APatchRebuildsTheExactFileFromItsBase) {
  EXPECT_LT(fs::file_size(Path("patch")), new_.size() / 100);
  ASSERT_EQ(ApplyPatch(Path("old"), Path("patch"), Path("rebuilt"), static_cast<std::int64_t>(new_.size())),
            std::nullopt);
  EXPECT_TRUE(ReadFile(Path("rebuilt").string()) == new_);
  // From nothing at all, a patch is the file compressed.
  WriteFile(Path("empty").string(), "");
  ASSERT_EQ(MakePatch(Path("empty"), Path("new"), Path("whole"), 1), std::nullopt);
  ASSERT_EQ(ApplyPatch(Path("empty"), Path("whole"), Path("from-nothing"), static_cast<std::int64_t>(new_.size())),
            std::nullopt);
  EXPECT_TRUE(ReadFile(Path("from-nothing").string()) == new_);
}

TEST_F(DeltaPatchTest, APatchThatCannotRebuildTheListedFileIsRefused) {
  const std::string patch = ReadFile(Path("patch").string());
  std::string damaged = patch;
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x20);
  // A frame header asking for a 1 GiB window, then nothing worth decoding.
  std::string huge = {'\x28', '\xb5', '\x2f', '\xfd', '\x80', '\xa0'};
  for (int shift = 0; shift < 32; shift += 8) huge += static_cast<char>((new_.size() >> shift) & 0xFF);
  huge += std::string(16, '\x01');
  std::string other_base = old_;
  other_base[10] = static_cast<char>(other_base[10] ^ 1);
  WriteFile(Path("other-base").string(), other_base);
  const auto size = static_cast<std::int64_t>(new_.size());
  const struct {
    const char* name;
    std::string patch;
    std::int64_t size;
    const char* base;
    std::string fault;
  } cases[] = {
      {"another size", patch, size + 1, "old", "the patch rebuilds " + std::to_string(size) + " bytes, not "},
      {"a huge window", huge, size, "old", "the patch asks for a window of 1073741824 bytes, more than the 4194304"},
      {"not zstd", "not a patch at all", size, "old", "the patch is not a zstd frame"},
      {"empty", "", size, "old", "the patch is not a zstd frame"},
      {"cut short", patch.substr(0, patch.size() - 9), size, "old", "the patch is not one whole zstd frame"},
      {"two frames", patch + patch, size, "old", "the patch is not one whole zstd frame"},
      {"damaged", damaged, size, "old", "zstd: "},
      {"another base", patch, size, "other-base", "zstd: "},
      {"no base", patch, size, "missing", "cannot read the base: "},
  };
  for (const auto& c : cases) {
    WriteFile(Path("case").string(), c.patch);
    fs::remove(Path("out"));
    const auto fault = ApplyPatch(Path(c.base), Path("case"), Path("out"), c.size);
    ASSERT_TRUE(fault) << c.name;
    EXPECT_EQ(fault->rfind(c.fault, 0), 0u) << c.name << ": " << *fault;
  }
  // The output is always a new file: one already there stays as it is.
  WriteFile(Path("out").string(), "kept");
  const auto fault = ApplyPatch(Path("old"), Path("patch"), Path("out"), size);
  ASSERT_TRUE(fault);
  EXPECT_EQ(ReadFile(Path("out").string()), "kept");
}

TEST(DeltaPatchWindowTest, TheWindowSpansTheBaseAndTheFileRoundedUp) {
  EXPECT_EQ(MaxPatchWindow(0, 1), 1u);
  EXPECT_EQ(MaxPatchWindow(1 << 20, 1 << 20), 2u << 20);
  EXPECT_EQ(MaxPatchWindow(1 << 20, (4 << 20) + 1), 8u << 20);
  EXPECT_EQ(MaxPatchWindow(std::int64_t{3} << 30, 1), std::uint64_t{1} << 31);
}

}  // namespace
}  // namespace Vintrel::Engine
