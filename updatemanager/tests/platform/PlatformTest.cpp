// The platform layer on whichever system the tests run, with one table of
// expectations wherever the systems agree. On Windows the system answers
// (the version resources through the Windows API, processes through the C
// runtime); elsewhere the portable parts do.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <thread>

#include "platform/AppendFile.h"
#include "platform/FileVersion.h"
#include "platform/HeldFile.h"
#include "platform/KnownFolders.h"
#include "platform/Module.h"
#include "platform/OsVersion.h"
#include "platform/Process.h"
#include "platform/RecordFile.h"
#include "platform/ThreadId.h"
#include "support/PeBuilder.h"
#include "support/TempDir.h"

namespace Vintrel::Engine {
namespace {

namespace fs = boost::filesystem;
using Testing::BuildPe;
using Testing::PeResource;
using Testing::ReadFile;
using Testing::TempDir;
using Testing::WriteFile;

// Turns the version into a pair that EXPECT_EQ can compare with the table, and keeps "no version"
// as nullopt, distinct from a version of zeros.
std::optional<std::pair<std::uint32_t, std::uint32_t>> Words(const std::optional<Platform::FileVersionWords>& words) {
  if (!words) return std::nullopt;
  return std::make_pair(words->most_significant, words->least_significant);
}

// The system's reader and the portable one give the same answer on the same
// bytes: the portable one is what the Linux build relies on.
TEST(PlatformFileVersion, TheSystemAndThePortableReaderAgree) {
  using Version = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
  const struct {
    const char* name;
    std::string bytes;
    Version expected;
  } cases[] = {
      {"PE32 with a version", BuildPe(PeResource::Version, 0x00020001, 0x00030004), Version({0x00020001, 0x00030004})},
      {"PE32+ with a version", BuildPe(PeResource::Version, 0x000a0000, 0x4a610001, true),
       Version({0x000a0000, 0x4a610001})},
      {"resources without a version", BuildPe(PeResource::IconOnly), std::nullopt},
      {"not a PE file", "MZ and nothing more", std::nullopt},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const std::string path = dir / (std::string(c.name) + ".dll");
    WriteFile(path, c.bytes);
    EXPECT_EQ(Words(Platform::ReadFileVersion(path)), c.expected) << c.name;
    EXPECT_EQ(Words(Platform::ReadPeFileVersion(path)), c.expected) << c.name;
  }
  // A missing file gives an empty result, the same as a file without a version.
  EXPECT_FALSE(Platform::ReadFileVersion(dir / "missing.dll"));
}

TEST(PlatformKnownFolders, EveryFolderIsAnAbsolutePath) {
  using Platform::KnownFolder;
  for (const auto folder : {KnownFolder::Downloads, KnownFolder::Profile, KnownFolder::ProgramData,
                            KnownFolder::ProgramFilesX86, KnownFolder::ProgramFilesX64}) {
    const auto path = Platform::FindKnownFolder(folder);
    // Stops the test here, because the next line dereferences path.
    ASSERT_TRUE(path) << static_cast<int>(folder);
    EXPECT_TRUE(fs::path(*path).is_absolute()) << *path;
  }
  // Only the profile folder is required to exist; for the others the test asks just for an
  // absolute path, as a system may lack the folder itself.
  EXPECT_TRUE(fs::is_directory(*Platform::FindKnownFolder(KnownFolder::Profile)));
  const auto log = Platform::LogFilePath();
  ASSERT_TRUE(log);
  // The folder differs between systems, so only the file name is compared.
  EXPECT_EQ(fs::path(*log).filename(), "updater.log");
}

TEST(PlatformProcess, ExitCodesComeBackAndAMissingProgramIsNotStarted) {
#ifdef _WIN32
  const std::string shell = "C:\\windows\\system32\\cmd.exe";
  const std::vector<std::string> exit3 = {"/c", "exit 3"};
  const std::vector<std::string> exit0 = {"/c", "exit 0"};
#else
  const std::string shell = "/bin/sh";
  const std::vector<std::string> exit3 = {"-c", "exit 3"};
  const std::vector<std::string> exit0 = {"-c", "exit 0"};
#endif
  // A code other than 0 or 1 shows that the program's own exit code comes back, not just success
  // or failure.
  EXPECT_EQ(Platform::SpawnAndWait(shell, exit3), 3);
  EXPECT_EQ(Platform::SpawnAndWait(shell, exit0), 0);
  TempDir dir;
  std::string error;
  // kNotStarted tells a program that could not be started from one that ran and failed, and the
  // reason arrives in error.
  EXPECT_EQ(Platform::SpawnAndWait(dir / "missing program", {}, &error), Platform::kNotStarted);
  EXPECT_FALSE(error.empty());
}

TEST(PlatformAppendFile, AppendsAndKnowsTheSizeItFound) {
  TempDir dir;
  const std::string path = dir / "download.bin";
  {
    // The scope ends the first object before the file is opened again, so the second one has to
    // learn the size from the disk.
    Platform::AppendFile file;
    ASSERT_TRUE(file.Open(path));
    // Open has created the file, so the size it found is 0.
    EXPECT_EQ(file.SizeAtOpen(), 0);
    ASSERT_TRUE(file.Write("abc", 3));
    ASSERT_TRUE(file.Close());
  }
  Platform::AppendFile file;
  ASSERT_TRUE(file.Open(path));
  // These are the 3 bytes of "abc" from the first round, read before anything more is written.
  EXPECT_EQ(file.SizeAtOpen(), 3);
  ASSERT_TRUE(file.Write("de", 2));
  ASSERT_TRUE(file.Close());
  // The first bytes are still there, so opening again did not truncate the file.
  EXPECT_EQ(ReadFile(path), "abcde");
  // Open does not create missing folders, unlike LogFile.
  EXPECT_FALSE(Platform::AppendFile().Open(dir / "no folder/file"));
}

// Records are read only as small regular files, and written as a new file
// that takes the name, leaving nothing else behind.
TEST(PlatformRecordFile, ReadsSmallRegularFilesAndReplacesWhatWasThere) {
  TempDir dir;
  const std::string path = dir / "setup.exe.confirm";
  std::string error;
  // Nothing has been written yet, so there is no record to return.
  EXPECT_FALSE(Platform::ReadRecordFile(path));
  ASSERT_TRUE(Platform::WriteRecordFile(path, "first", error)) << error;
  ASSERT_TRUE(Platform::WriteRecordFile(path, "second", error)) << error;
  EXPECT_EQ(Platform::ReadRecordFile(path), "second");
  std::vector<std::string> names;
  // Lists the whole folder after two writes: a temporary file left by either would show up as a
  // second name.
  for (fs::directory_iterator it(dir.Path()), end; it != end; ++it) names.push_back(it->path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"setup.exe.confirm"});

  // The limit is inclusive: a file of exactly kMaxRecordFileBytes is read whole, and one byte more
  // is refused, not cut short.
  WriteFile(path, std::string(Platform::kMaxRecordFileBytes, 'x'));
  EXPECT_EQ(Platform::ReadRecordFile(path)->size(), Platform::kMaxRecordFileBytes);
  WriteFile(path, std::string(Platform::kMaxRecordFileBytes + 1, 'x'));
  EXPECT_FALSE(Platform::ReadRecordFile(path));
  fs::create_directory(dir / "folder");
  EXPECT_FALSE(Platform::ReadRecordFile(dir / "folder"));
  // The record's folder has to exist beforehand; the write fails with a reason and does not create
  // it.
  EXPECT_FALSE(Platform::WriteRecordFile(dir / "no folder/record", "x", error));
  EXPECT_FALSE(error.empty());
}

TEST(PlatformHeldFile, NamesTheFileItHolds) {
  TempDir dir;
  WriteFile(dir / "setup.exe", "installer");
  WriteFile(dir / "other.exe", "other");
  const Platform::HeldFile held(dir / "setup.exe");
  ASSERT_TRUE(held.IsOpen());
  // Asks only that Path() leads to the same bytes, not that it equals the name the file was opened
  // by.
  EXPECT_EQ(ReadFile(held.Path()), "installer");
  EXPECT_TRUE(held.IsNamedBy(dir / "setup.exe"));
  // This file exists but is a different one, while the next name leads to nothing; both have to
  // give false.
  EXPECT_FALSE(held.IsNamedBy(dir / "other.exe"));
  EXPECT_FALSE(held.IsNamedBy(dir / "missing.exe"));
  EXPECT_FALSE(Platform::HeldFile(dir / "missing.exe").IsOpen());
}

TEST(PlatformProcessFacts, ModuleThreadAndSystem) {
  // The address of a function in this program leads to the module that contains it, the test
  // executable, which must be a real file.
  const std::string module = Platform::ModuleFileName(reinterpret_cast<const void*>(&Words));
  EXPECT_TRUE(fs::is_regular_file(module)) << module;
  std::uint64_t other = 0;
  // The join makes the write to other visible here before it is compared, and the main thread is
  // still running, so the two ids cannot be one id used again.
  std::thread([&other] { other = Platform::CurrentThreadId(); }).join();
  EXPECT_NE(Platform::CurrentThreadId(), 0u);
  EXPECT_NE(other, Platform::CurrentThreadId());
  EXPECT_GT(Platform::CurrentOsVersion().major, 0);
}

}  // namespace
}  // namespace Vintrel::Engine
