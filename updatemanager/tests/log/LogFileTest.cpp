/*
 * Checks that appended lines reach the log file in order and that a file past its size limit is
 * started anew. The first three tests read the file back from a temporary folder. The last one
 * watches standard error instead, where a line goes when the file cannot be written.
 */
#include "log/LogFile.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace Vintrel::Engine {
namespace {

using Testing::ReadFile;
using Testing::TempDir;
using Testing::WriteFile;

// Pads to 999 characters plus the newline, so a line is exactly 1000 bytes and still begins with
// its number.
std::string NumberedLine(int n) {
  std::string line = std::to_string(n) + " ";
  line.resize(999, 'y');
  return line + "\n";
}

TEST(LogFile, CreatesItsFolderAndAppends) {
  TempDir dir;
  const std::string path = dir / "state/updater/updater.log";
  WriteFile(path, "earlier run\n");
  LogFile file(path);
  file.Append("one\n");
  file.Append("two\n");
  EXPECT_EQ(ReadFile(path), "earlier run\none\ntwo\n");

  LogFile fresh(dir / "new/folder/updater.log");
  fresh.Append("first\n");
  EXPECT_EQ(ReadFile(dir / "new/folder/updater.log"), "first\n");
}

TEST(LogFile, StartsAfreshOnceGrownPastTheLimit) {
  TempDir dir;
  const std::string path = dir / "updater.log";
  LogFile file(path);
  // 1049 lines of 1000 bytes are just past 1 MiB; the next line starts a new file.
  for (int n = 0; n < 1100; ++n) file.Append(NumberedLine(n));
  const std::string content = ReadFile(path);
  EXPECT_EQ(content.size(), 51u * 1000u);
  EXPECT_EQ(content.substr(0, 1000), NumberedLine(1049));
}

TEST(LogFile, AnOversizedFileFromAnEarlierRunIsStartedAfresh) {
  TempDir dir;
  const std::string path = dir / "updater.log";
  // The size found on disk has to count, as this object has written nothing itself yet.
  WriteFile(path, std::string(kLogFileLimit + 10, 'o'));
  LogFile file(path);
  file.Append("new\n");
  EXPECT_EQ(ReadFile(path), "new\n");
}

TEST(LogFile, UnwritablePlaceFallsBackToStandardError) {
  TempDir dir;
  WriteFile(dir / "blocker", "a file where a folder should be");
  LogFile file(dir / "blocker/updater.log");
  testing::internal::CaptureStderr();
  file.Append("still seen\n");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("still seen\n"), std::string::npos) << err;
}

}  // namespace
}  // namespace Vintrel::Engine
