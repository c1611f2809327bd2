/*
 * Runs the log engine from start to end and checks where its banners and its log lines go.
 * CapturedStreams diverts the standard streams, the test then picks a banner target or a file
 * path, and RunEngine goes through one engine life. The engine and these settings are global to
 * the process, so the guard's destructor ends the one and resets the others.
 */
#include "log/LogOutput.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "log/Log.h"
#include "support/TempDir.h"

namespace Vintrel::Engine {
namespace {

// Standard output and error captured while it lives; the banner choice and
// the log file path are put back too.
class CapturedStreams {
 public:
  // output and errors have to stay declared before out_ and err_, because their buffers are used
  // while those two are initialised.
  CapturedStreams() : out_(std::cout.rdbuf(output.rdbuf())), err_(std::cerr.rdbuf(errors.rdbuf())) {}
  ~CapturedStreams() {
    // The engine ends first, while its closing banners still reach the captured buffers.
    CLog::Kill();
    std::cout.rdbuf(out_);
    std::cerr.rdbuf(err_);
    SetLogBanners(LogBanners::StandardOutput);
    SetLogFilePath(std::nullopt);
  }
  std::ostringstream output;
  std::ostringstream errors;

 private:
  std::streambuf* out_;
  std::streambuf* err_;
};

// The engine's whole life: its start, a flush, its end.
void RunEngine() {
  // An engine left from an earlier test would have printed its start banner already, so it is
  // ended first.
  CLog::Kill();
  CLog::GetInstance()->Log(kCategoryInit, kLogError, "a line");
  CLog::GetInstance()->Buffers().StopThread();
  CLog::Kill();
}

TEST(LogOutput, TheBannersGoWhereTheProgramSays) {
  const struct {
    LogBanners where;
    bool on_output;
    bool on_errors;
  } cases[] = {
      {LogBanners::StandardOutput, true, false},
      {LogBanners::StandardError, false, true},
      {LogBanners::None, false, false},
  };
  for (const auto& c : cases) {
    CapturedStreams streams;
    SetLogBanners(c.where);
    RunEngine();
    for (const char* banner : {"#### Log engine initialization.\n", "LOG - START THREAD ", "LOG FLUSH DONE ",
                               "#### Log engine destruction.\n"}) {
      EXPECT_EQ(streams.output.str().find(banner) != std::string::npos, c.on_output) << banner;
      EXPECT_EQ(streams.errors.str().find(banner) != std::string::npos, c.on_errors) << banner;
    }
  }
}

TEST(LogOutput, AProgramMayKeepItsLogFileElsewhere) {
  Testing::TempDir dir;
  const std::string path = dir / "own/updater.log";
  CapturedStreams streams;
  SetLogFilePath(path);
  RunEngine();
  EXPECT_NE(Testing::ReadFile(path).find("| init            | error  | a line\n"), std::string::npos);
}

}  // namespace
}  // namespace Vintrel::Engine
