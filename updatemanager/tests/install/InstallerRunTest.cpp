/*
 * Runs Installer against small shell scripts that stand in for real installers and record the
 * arguments they were given. Install first checks the file against its confirm file, then starts
 * it, and leaves the outcome in the status. A missing or mismatching file ends as UpdateNeeded,
 * while a failed start, a non-zero exit code or a file system error ends as Error. A ".args" file
 * beside the script shows whether it ran. Some tests call RunInstaller directly, which starts the
 * file without needing a confirm file.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <functional>

#include "foundation/FileDigest.h"
#include "install/Installer.h"
#include "log/Log.h"
#include "support/LogCapture.h"
#include "support/ScopedThreshold.h"
#include "support/Scripts.h"
#include "support/TempDir.h"

namespace Vintrel::Engine {
namespace {

namespace fs = boost::filesystem;
using Testing::LogCapture;
using Testing::ReadFile;
using Testing::TempDir;
using Testing::WriteFile;
using Testing::WriteRecordingScript;

// Makes `installer` one for `file`, a script that records its arguments and
// exits with `exit_code`, vouched for by its confirm file and handed over
// for its run.
void PrepareScript(Installer& installer, const fs::path& file, int exit_code) {
  // The order matters: the confirm file belongs to the path in `file` and vouches for the bytes on
  // disk, so the script must be written first.
  installer.file = file;
  WriteRecordingScript(file.string(), exit_code);
  installer.WriteConfirmFile("", "", "");
  // Install is meant for an installer already in this state; a request in another state comes back
  // from the install thread without being run.
  installer.status = ProductStatus::InstallInProgress;
}

TEST(Install, RunsTheInstallerWithItsArguments) {
  const struct {
    bool silent;
    // nullopt keeps the default /VERYSILENT, while an empty string means no switch at all. Without
    // `silent` the field has no effect.
    std::optional<std::string> silent_arguments;
    // Passed on as a single argument, so the space in "C:\Program Files\App" does not split it,
    // unlike the spaces in silent_arguments.
    std::string extra;
    int exit_code;
    std::string arguments;
    ProductStatus status;
  } cases[] = {
      {true, std::nullopt, "", 0, "/VERYSILENT\n", ProductStatus::InstallComplete},
      {false, std::nullopt, "", 0, "\n", ProductStatus::InstallComplete},
      {false, std::nullopt, "/LANG=fr", 0, "/LANG=fr\n", ProductStatus::InstallComplete},
      {true, std::nullopt, "/DIR=C:\\Program Files\\App", 0, "/VERYSILENT\n/DIR=C:\\Program Files\\App\n",
       ProductStatus::InstallComplete},
      {true, std::nullopt, "", 3, "/VERYSILENT\n", ProductStatus::Error},
      // The release's own arguments replace the default switch, word by word.
      {true, "/S  /D=here", "", 0, "/S\n/D=here\n", ProductStatus::InstallComplete},
      {true, "", "/x", 0, "/x\n", ProductStatus::InstallComplete},
      {false, "/S", "", 0, "\n", ProductStatus::InstallComplete},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Installer installer;
    PrepareScript(installer, dir / "setup.exe", c.exit_code);
    installer.silent = c.silent;
    installer.silent_arguments = c.silent_arguments;
    installer.extra_argument = c.extra;
    // A value other than -1 makes the reset at the end of the run visible, which is expected after
    // a failed run too.
    installer.progress = 0.5;

    installer.Install();
    EXPECT_EQ(StatusText(installer.status), StatusText(c.status)) << c.extra << " exit " << c.exit_code;
    EXPECT_EQ(ReadFile(installer.file.string() + ".args"), c.arguments) << c.extra << c.silent_arguments.value_or("");
    EXPECT_TRUE(installer.extra_argument.empty());
    EXPECT_EQ(installer.progress, -1.0);
  }
}

// The installer starts with standard input, output and error only: a
// descriptor the updater holds without close-on-exec (a library's socket, a
// file) does not reach it.
TEST(Install, TheInstallerInheritsNoDescriptorButTheStandardOnes) {
  TempDir dir;
  const std::string held = dir / "held-by-the-updater";
  WriteFile(held, "");
  // Opened without O_CLOEXEC, as is the socket without SOCK_CLOEXEC, so by default both would
  // survive into the started program.
  const int file = open(held.c_str(), O_RDONLY);
  const int socket_descriptor = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(file, 0);
  ASSERT_GE(socket_descriptor, 0);
  Installer installer;
  installer.file = dir / "setup.sh";
  // $$ is the script's own process id, so the listing shows the descriptors the script holds. Each
  // entry links to its target, a path for a file and "socket:[...]" for a socket.
  WriteFile(installer.file.string(), "#!/bin/sh\nls -l /proc/$$/fd > \"$0.fds\"\n");
  const bool ran = installer.RunInstaller(installer.file.string(), true) == InstallOutcome::Installed;
  close(file);
  close(socket_descriptor);
  // Checked only after both descriptors are closed, so a failed run does not leave them open for
  // later tests.
  ASSERT_TRUE(ran);
  const std::string descriptors = ReadFile(installer.file.string() + ".fds");
  EXPECT_EQ(descriptors.find("held-by-the-updater"), std::string::npos) << descriptors;
  EXPECT_EQ(descriptors.find("socket:"), std::string::npos) << descriptors;
}

TEST(Install, TheExtraArgumentIsUsedOnce) {
  TempDir dir;
  Installer installer;
  installer.file = dir / "setup.exe";
  WriteRecordingScript(installer.file.string(), 0);
  installer.extra_argument = "/once";
  EXPECT_EQ(installer.RunInstaller(installer.file.string(), true), InstallOutcome::Installed);
  EXPECT_EQ(ReadFile(installer.file.string() + ".args"), "/VERYSILENT\n/once\n");
  // The second run uses the same object with nothing set in between, so /once could only reappear
  // if the first run had not cleared it.
  EXPECT_EQ(installer.RunInstaller(installer.file.string(), true), InstallOutcome::Installed);
  EXPECT_EQ(ReadFile(installer.file.string() + ".args"), "/VERYSILENT\n");
}

TEST(Install, LogsTheRunAndTheOpen) {
  // The expected messages are compared as a complete list, so the threshold is fixed here instead
  // of depending on the one in force.
  Testing::ScopedThreshold info(kCategoryInstall, kLogInfo);
  TempDir dir;
  Installer installer;
  PrepareScript(installer, dir / "setup.exe", 0);
  installer.silent = true;
  installer.extra_argument = "/x";
  // Capturing starts after the setup, which keeps the list to what Install itself logs.
  LogCapture log;
  installer.Install();
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{"Run " + installer.file.string() + " /x",
                                                      "Open silent installer " + installer.file.string(),
                                                      "Kept " + installer.file.string() + " as the delta base"}));
}

TEST(Install, AMissingInstallerNeedsTheUpdateAgain) {
  TempDir dir;
  Installer installer;
  // No file is created under this name. The quote and the ampersand are there to test how the path
  // is logged.
  installer.file = dir / "we\"ird&setup.exe";
  installer.status = ProductStatus::InstallInProgress;
  LogCapture log;
  installer.Install();
  EXPECT_EQ(installer.status, ProductStatus::UpdateNeeded);
  // Boost streams a path in quotes and uses & as the escape character, so " becomes &" and &
  // becomes &&.
  const std::string quoted = "\"" + dir.Path().string() + "/we&\"ird&&setup.exe\"";
  EXPECT_TRUE(log.Contains("| install         | error  | " + quoted + " does not exist\n")) << log.Text();
}

TEST(Install, AnExitCodeOtherThanZeroIsLogged) {
  TempDir dir;
  Installer installer;
  PrepareScript(installer, dir / "setup.exe", 7);
  LogCapture log;
  installer.Install();
  EXPECT_EQ(installer.status, ProductStatus::Error);
  EXPECT_TRUE(log.Contains("| install         | error  | Installer " + installer.file.string() + " ended with exit code 7\n"))
      << log.Text();
}

// Whatever it holds, a file is run only while it matches the checksum its
// confirm file vouches for.
TEST(Install, AFileThatNoLongerMatchesItsConfirmFileIsNotRun) {
  const struct {
    const char* name;
    // Applied after PrepareScript, so each case starts from a matching pair and breaks one thing.
    std::function<void(Installer&)> damage;
  } cases[] = {
      {"other bytes", [](Installer& i) { WriteFile(i.file.string(), "#!/bin/sh\necho other\n"); }},
      {"no confirm file", [](Installer& i) { fs::remove(i.ConfirmPath()); }},
      {"confirm file without checksum", [](Installer& i) { WriteFile(i.ConfirmPath().string(), R"({"size": "9"})"); }},
      {"another SHA-256 beside the right MD5",
       [](Installer& i) {
         // Taken from the unchanged script, so only the SHA-256 is wrong: a correct MD5 must not
         // make up for it.
         const std::string md5 = FileMd5(i.file);
         WriteFile(i.ConfirmPath().string(),
                   R"({"checksum": ")" + md5 + R"(", "sha256": ")" + std::string(64, '0') + R"("})");
       }},
      {"damaged confirm file", [](Installer& i) { WriteFile(i.ConfirmPath().string(), "{"); }},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Installer installer;
    PrepareScript(installer, dir / "setup.exe", 0);
    c.damage(installer);
    LogCapture log;
    installer.Install();
    EXPECT_EQ(installer.status, ProductStatus::UpdateNeeded) << c.name;
    EXPECT_FALSE(fs::exists(installer.file.string() + ".args")) << c.name;
    // The confirm file is gone after a refusal, so it cannot vouch for the file on a later run.
    EXPECT_FALSE(fs::exists(installer.ConfirmPath())) << c.name;
    EXPECT_TRUE(log.Contains("| install         | warning | Installer " + installer.file.string() +
                             " does not match its confirm file; it is not run\n"))
        << c.name << "\n" << log.Text();
  }
}

// A confirm file from an earlier version has the MD5 alone, which is then
// what the file is checked against.
TEST(Install, AConfirmFileWithoutSha256IsCheckedByMd5) {
  for (const bool matching : {true, false}) {
    TempDir dir;
    Installer installer;
    PrepareScript(installer, dir / "setup.exe", 0);
    // 32 zeros have the length of an MD5 in hex but do not match the script.
    const std::string md5 = matching ? FileMd5(installer.file) : std::string(32, '0');
    // The size is not taken from the script, and the matching case still completes, so the
    // checksum decides.
    WriteFile(installer.ConfirmPath().string(), R"({"size": "9", "checksum": ")" + md5 + R"("})");
    installer.Install();
    EXPECT_EQ(installer.status, matching ? ProductStatus::InstallComplete : ProductStatus::UpdateNeeded) << matching;
    EXPECT_EQ(fs::exists(installer.file.string() + ".args"), matching);
  }
}

TEST(Install, AFileSystemErrorEndsTheRunAsAnError) {
  TempDir dir;
  Installer installer;
  // A name that loops back on itself cannot even be looked at.
  installer.file = dir / "setup.exe";
  // Following the link fails with an error instead of reporting a missing file, which is why this
  // ends as Error and not as UpdateNeeded.
  fs::create_symlink(installer.file, installer.file);
  installer.status = ProductStatus::InstallInProgress;
  LogCapture log;
  installer.Install();
  EXPECT_EQ(installer.status, ProductStatus::Error);
  EXPECT_TRUE(log.Contains("| install         | error  | Failed to run installer: ")) << log.Text();
}

TEST(Install, AFileThatCannotBeRunIsAnError) {
  TempDir dir;
  Installer installer;
  installer.file = dir / "setup.exe";
  // The confirm file written next matches these bytes, so the check passes and it is the start
  // that fails: the system cannot execute plain text without an interpreter line.
  WriteFile(installer.file.string(), "not a program, and no interpreter line\n");
  installer.WriteConfirmFile("", "", "");
  installer.status = ProductStatus::InstallInProgress;
  LogCapture log;
  installer.Install();
  EXPECT_EQ(installer.status, ProductStatus::Error);
  EXPECT_TRUE(log.Contains("| install         | error  | Installer " + installer.file.string() + " could not be started: "))
      << log.Text();
  struct stat info {};
  // Read after the failed start, so this also shows that the execute permission is not taken back.
  ASSERT_EQ(stat(installer.file.c_str(), &info), 0);
  EXPECT_TRUE(info.st_mode & S_IXUSR) << "the installer is made executable before it starts";
}

TEST(Install, AnUpperCaseZipNameIsRunAsAProgram) {
  TempDir dir;
  Installer installer;
  // Only the lower-case .zip extension leads to the decompressor. The recorded switch below shows
  // that this file was started directly.
  PrepareScript(installer, dir / "setup.ZIP", 0);
  installer.silent = true;
  installer.Install();
  EXPECT_EQ(installer.status, ProductStatus::InstallComplete);
  EXPECT_EQ(ReadFile(installer.file.string() + ".args"), "/VERYSILENT\n");
}

}  // namespace
}  // namespace Vintrel::Engine
