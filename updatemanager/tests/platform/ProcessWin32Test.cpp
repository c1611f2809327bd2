// Starting programs on Windows: the plain start, and the start through the
// shell's "runas" verb when Windows asks for elevation. Wine runs every
// program with administrator rights and never asks, so a stand-in for the
// first start reports ERROR_ELEVATION_REQUIRED as Windows would.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/Process.h"
#include "platform/win32/ProcessStart.h"

namespace Vintrel::Engine {
namespace {

std::wstring CommandInterpreter() {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  return std::wstring(folder, length) + L"\\cmd.exe";
}

int starts = 0;

DWORD AsksForElevation(const std::wstring&, const std::wstring&, PROCESS_INFORMATION&) {
  ++starts;
  return Platform::kElevationRequired;
}

TEST(ProcessStart, AProgramThatNeedsElevationIsStartedThroughRunasAndWaitedFor) {
  starts = 0;
  std::string error;
  EXPECT_EQ(Platform::StartAndWait(AsksForElevation, CommandInterpreter(), L"/c exit 7", &error), 7) << error;
  EXPECT_EQ(starts, 1);
}

TEST(ProcessStart, APlainStartGivesTheExitCodeOrTheReason) {
  std::string error;
  EXPECT_EQ(Platform::StartAndWait(Platform::CreateProcessStarter, CommandInterpreter(), L"/c exit 3010", &error),
            3010)
      << error;
  EXPECT_EQ(Platform::SpawnAndWait("C:\\no such folder\\setup.exe", {"/S"}, &error), Platform::kNotStarted);
  EXPECT_NE(error.find("(3)"), std::string::npos) << error;
}

}  // namespace
}  // namespace Vintrel::Engine
