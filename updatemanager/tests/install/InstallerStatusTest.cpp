/*
 * Drives Installer against real files in a temporary folder and checks the status it derives, the
 * records it writes beside the installer file and the extension it settles on. ComputeStatus is
 * given the installed and latest version texts and combines them with the installer file and its
 * ".confirm" file: a confirm whose size matches makes the download complete, while another leaves
 * it paused and is removed. Several tests write records with WriteConfirmFile or
 * WriteReleaseRecord and read them back through ComputeStatus or RecordsRelease, so writer and
 * reader are held to one format. The record tests also plant links, FIFOs and sockets at the
 * record paths.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <functional>
#include <optional>
#include <thread>

#include "foundation/FileDigest.h"
#include "install/Installer.h"
#include "log/Log.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace Vintrel::Engine {
namespace {

namespace fs = boost::filesystem;
using Testing::LogCapture;
using Testing::ReadFile;
using Testing::TempDir;
using Testing::WriteFile;

// A marker compared by value, not content to be written: the status test turns it into a folder at
// the confirm path with a file inside, which a plain remove cannot delete.
constexpr char kDirectory[] = "<non-empty directory>";

// One row of the status table: two version texts, what lies on disk, and what ComputeStatus must
// leave behind. confirm_kept is looked at only when confirm is set, so rows without a confirm file
// carry true there with no effect.
struct StatusCase {
  const char* name;
  std::string local;
  std::string latest;
  std::optional<std::size_t> installer_bytes;  // no installer file when empty
  std::optional<std::string> confirm;          // confirm file content, or kDirectory
  ProductStatus expected;
  std::int64_t partial_bytes;
  bool confirm_kept;
  std::string log;  // expected in the log, "<confirm>" standing for its path
};

// The size is pasted between quotes as it comes, which lets a row pass text that is no number,
// such as "1000 bytes". The other members are filler, as "x" is no real checksum and the rows
// still reach InstallerAvailable.
std::string Confirm(const std::string& size) { return R"({"size": ")" + size + R"(", "checksum": "x", "extension": ".exe"})"; }

// Versions decide first: with an unusable latest version or an up-to-date product the files on
// disk do not matter, as the rows with both a file and Unknown or UpToDate show. Only for an older
// or missing product does the file count, and then 1000 bytes with a confirm of "1000" is
// InstallerAvailable, while a confirm of "999" gives DownloadPaused with 1000 partial bytes and
// the confirm deleted.
TEST(ComputeStatus, FromVersionsAndFilesOnDisk) {
  const StatusCase cases[] = {
      {"latest empty", "1.0", "", 1000, Confirm("1000"), ProductStatus::Unknown, 0, true, ""},
      {"latest of one part", "1.0", "7", std::nullopt, std::nullopt, ProductStatus::Unknown, 0, true, ""},
      {"installed newer", "2.0", "1.9.9.9", 10, std::nullopt, ProductStatus::UpToDate, 0, true, ""},
      {"installed equal", "1.2", "1.2.0.0", std::nullopt, std::nullopt, ProductStatus::UpToDate, 0, true, ""},
      {"not installed, nothing on disk", "not_installed", "1.0", std::nullopt, std::nullopt,
       ProductStatus::UpdateNeeded, 0, true, ""},
      {"older by a numeric part", "1.2.3", "1.2.10", std::nullopt, std::nullopt, ProductStatus::UpdateNeeded, 0, true,
       ""},
      {"confirm vouches for the size", "1.0", "2.0", 1000, Confirm("1000"), ProductStatus::InstallerAvailable, 0, true,
       ""},
      {"confirm size differs", "1.0", "2.0", 1000, Confirm("999"), ProductStatus::DownloadPaused, 1000, false, ""},
      {"confirm size 0 for an empty file", "1.0", "2.0", 0, Confirm("0"), ProductStatus::DownloadPaused, 0, false, ""},
      {"partial file, no confirm", "unknown", "2.0", 400, std::nullopt, ProductStatus::DownloadPaused, 400, true, ""},
      {"confirm without size", "1.0", "2.0", 1000, R"({"checksum": "x"})", ProductStatus::DownloadPaused, 1000, false,
       ""},
      {"confirm size not a number", "1.0", "2.0", 1000, Confirm("1000 bytes"), ProductStatus::DownloadPaused, 1000,
       false, ""},
      {"confirm not JSON", "1.0", "2.0", 1000, "size=1000", ProductStatus::DownloadPaused, 1000, false,
       "Error reading confirm file <confirm>("},
      {"confirm nested too deep", "1.0", "2.0", 1000, std::string(1000, '['), ProductStatus::DownloadPaused, 1000,
       false, "Error reading confirm file <confirm>("},
      {"confirm cannot be removed", "1.0", "2.0", 1000, kDirectory, ProductStatus::DownloadPaused, 1000, true,
       "Failed to remove <confirm>("},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Installer installer;
    installer.file = dir / "setup.exe";
    const std::string confirm = installer.ConfirmPath().string();
    // An installer_bytes of 0 still creates an empty file, which is a different case from nullopt,
    // where no file exists: the first gives DownloadPaused, the second UpdateNeeded.
    if (c.installer_bytes) WriteFile(installer.file.string(), std::string(*c.installer_bytes, 'i'));
    if (c.confirm && *c.confirm == kDirectory) {
      // Writing a file below the confirm path makes the path itself a folder that is not empty, so
      // ComputeStatus fails to remove it and must log that.
      WriteFile(confirm + "/inside", "x");
    } else if (c.confirm) {
      WriteFile(confirm, *c.confirm);
    }
    // A stale count that no row expects, so a ComputeStatus that forgot to reset partial_bytes
    // would fail even the rows expecting 0.
    installer.partial_bytes = 77;

    LogCapture log;
    installer.ComputeStatus(c.local, c.latest);
    // Compared as texts so that a failure prints readable statuses.
    EXPECT_EQ(StatusText(installer.status), StatusText(c.expected)) << c.name;
    EXPECT_EQ(installer.partial_bytes, c.partial_bytes) << c.name;
    if (c.confirm) {
      EXPECT_EQ(fs::exists(confirm), c.confirm_kept) << c.name;
    }
    if (!c.log.empty()) {
      std::string expected = c.log;
      // The path differs with each temporary folder, so it is filled in here; 9 is the length of
      // "<confirm>". A row with a log text must contain that marker, or find returns npos and
      // replace throws.
      expected.replace(expected.find("<confirm>"), 9, confirm);
      EXPECT_TRUE(log.Contains("| update_manager  | error  | " + expected)) << c.name << "\n" << log.Text();
    }
  }
}

// With versions 1.0 and 2.0 and a 7-byte file lacking a confirm, the usual answer would be
// DownloadPaused with 7 partial bytes. A running download keeps its status instead, and its
// partial_bytes goes from 5 to 0.
TEST(ComputeStatus, ADownloadInProgressKeepsItsStatus) {
  TempDir dir;
  Installer installer;
  installer.file = dir / "setup.exe";
  WriteFile(installer.file.string(), "partial");
  installer.status = ProductStatus::DownloadInProgress;
  installer.partial_bytes = 5;
  installer.ComputeStatus("1.0", "2.0");
  EXPECT_EQ(installer.status, ProductStatus::DownloadInProgress);
  EXPECT_EQ(installer.partial_bytes, 0);
}

// Covers a confirm file that fails at opening rather than at parsing. The outcome is the same as
// for unreadable JSON: the error is logged, the file is removed and the 1000 bytes count as a
// paused download.
TEST(ComputeStatus, AConfirmFileThatCannotBeOpenedIsLoggedAndRemoved) {
  TempDir dir;
  Installer installer;
  installer.file = dir / "setup.exe";
  WriteFile(installer.file.string(), std::string(1000, 'i'));
  // A socket exists but can never be opened as a file, even by root.
  const std::string confirm = installer.ConfirmPath().string();
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, so that one byte is left for the terminating zero. copy does not write one; it
  // comes from the zero-initialised address.
  ASSERT_LT(confirm.size(), sizeof address.sun_path);
  confirm.copy(address.sun_path, confirm.size());
  // Binding is what creates the socket's name on disk, at the confirm path.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  LogCapture log;
  installer.ComputeStatus("1.0", "2.0");
  // Closing the descriptor does not delete the socket's name, so its absence below is the work of
  // ComputeStatus.
  close(fd);
  EXPECT_EQ(installer.status, ProductStatus::DownloadPaused);
  EXPECT_EQ(installer.partial_bytes, 1000);
  // The newline right after the path tells this message from the one for bad JSON, where a "("
  // with the details follows the path.
  EXPECT_TRUE(log.Contains("| update_manager  | error  | Error reading confirm file " + confirm + "\n")) << log.Text();
  EXPECT_FALSE(fs::exists(confirm));
}

// An error while checking ends in the same status as a file that is not there, UpdateNeeded, but
// leaves a warning in the log.
TEST(ComputeStatus, AFailedExistenceCheckCountsAsMissing) {
  TempDir dir;
  Installer installer;
  // A symbolic link loop cannot be checked: the check fails, not just "missing".
  installer.file = dir / "loop";
  fs::create_symlink(dir / "loop", dir / "loop");
  LogCapture log;
  installer.ComputeStatus("1.0", "2.0");
  EXPECT_EQ(installer.status, ProductStatus::UpdateNeeded);
  EXPECT_TRUE(log.Contains("| update_manager  | warning | Failed to check file existence. (")) << log.Text();
}

// Empty arguments are filled in from the installer file, so it has to exist before
// WriteConfirmFile is called. The expected digests are the MD5 and SHA-256 of "abc".
TEST(WriteConfirmFile, FillsInTheFilesOwnChecksumAndExtension) {
  TempDir dir;
  Installer installer;
  installer.file = dir / "setup.msi";
  WriteFile(installer.file.string(), "abc");
  installer.WriteConfirmFile("", "", "");

  const std::string text = ReadFile(installer.ConfirmPath().string());
  boost::property_tree::ptree confirm;
  std::istringstream in(text);
  boost::property_tree::read_json(in, confirm);
  // A vector rather than a map, so the order of the members is checked along with their values.
  std::vector<std::pair<std::string, std::string>> members;
  for (const auto& [key, value] : confirm) members.emplace_back(key, value.data());
  EXPECT_EQ(members, (std::vector<std::pair<std::string, std::string>>{
                         {"size", "3"},
                         {"checksum", "900150983cd24fb0d6963f7d28e17f72"},
                         {"sha256", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
                         {"extension", ".msi"}}));
  // The property tree holds numbers and strings alike as text, so only the raw file shows that the
  // size is written as a quoted string.
  EXPECT_NE(text.find("\"size\": \"3\""), std::string::npos) << text;

  // A second call replaces the first record, and an extension that is passed in wins over the
  // ".msi" of the file name.
  installer.WriteConfirmFile("0123456789abcdef0123456789abcdef", "", ".zip");
  EXPECT_EQ(ReadFile(installer.ConfirmPath().string()).find("\"extension\": \".zip\"") != std::string::npos, true);
  EXPECT_EQ(InstallerExtension(installer.file), ".zip");
  // The checksum just recorded is not that of "abc", yet the status is InstallerAvailable:
  // ComputeStatus goes by the size alone and leaves the checksum out.
  installer.ComputeStatus("1.0", "2.0");
  EXPECT_EQ(installer.status, ProductStatus::InstallerAvailable);
}

TEST(WriteConfirmFile, ASizePast4GiBReadsBackWhole) {
  TempDir dir;
  Installer installer;
  installer.file = dir / "big.exe";
  WriteFile(installer.file.string(), "");
  // 3 << 30 is 3221225472, above the 2147483647 that a signed 32-bit integer can hold, so a size
  // squeezed through one on writing or reading would no longer match the file.
  constexpr std::uint64_t kThreeGiB = 3ull << 30;
  fs::resize_file(installer.file, kThreeGiB);  // sparse: no disk space used
  installer.WriteConfirmFile("checksum-from-the-server", "", "");
  EXPECT_NE(ReadFile(installer.ConfirmPath().string()).find("\"size\": \"3221225472\""), std::string::npos);
  installer.ComputeStatus("1.0", "2.0");
  EXPECT_EQ(installer.status, ProductStatus::InstallerAvailable);
}

// The records go beside the installer, so a missing parent folder makes both writers throw.
// Callers have to expect std::runtime_error from them.
TEST(WriteConfirmFile, AFailedWriteRaises) {
  TempDir dir;
  Installer installer;
  installer.file = dir / "no-such-folder/setup.exe";
  EXPECT_THROW(installer.WriteConfirmFile("x", "", ".exe"), std::runtime_error);
  EXPECT_THROW(installer.WriteReleaseRecord("p", 1, "c"), std::runtime_error);
}

// Another local user may have planted anything where a record goes: a FIFO
// (whose opening would wait for a writer for ever), a link to a record that
// is no record of this download, a file too large for one. Each is ignored
// as a record that cannot be read.
TEST(RecordFiles, OnlySmallRegularFilesAreRead) {
  TempDir dir;
  // One text that would satisfy both readers: it matches the 1000-byte installer as a confirm and
  // ("p", 1000, "c") as a release record. If any planted file were read after all, the checks
  // below would turn out the other way.
  const std::string record = R"({"permalink": "p", "size": "1000", "checksum": "c", "extension": ".exe"})";
  const std::string elsewhere = dir / "elsewhere.json";
  WriteFile(elsewhere, record);
  const struct {
    const char* name;
    // Returns void because ASSERT_EQ needs that; a failed assertion inside ends only the lambda.
    std::function<void(const std::string&)> plant;
  } cases[] = {
      {"fifo", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
      {"link", [&](const std::string& path) { fs::create_symlink(elsewhere, path); }},
      {"too large", [&](const std::string& path) { WriteFile(path, record + std::string(64 * 1024, ' ')); }},
  };
  for (const auto& c : cases) {
    TempDir case_dir;
    Installer installer;
    installer.file = case_dir / "setup.exe";
    WriteFile(installer.file.string(), std::string(1000, 'i'));
    c.plant(installer.ConfirmPath().string());
    c.plant(installer.ReleaseRecordPath().string());

    // Checked before ComputeStatus, which removes the confirm file.
    EXPECT_FALSE(installer.RecordsRelease("p", 1000, "c")) << c.name;
    EXPECT_EQ(InstallerExtension(installer.file), ".exe") << c.name;
    installer.ComputeStatus("1.0", "2.0");
    EXPECT_EQ(installer.status, ProductStatus::DownloadPaused) << c.name;
    // symlink_status looks at the name itself. A plain exists would follow a link and report on
    // its target instead.
    EXPECT_FALSE(fs::exists(fs::symlink_status(installer.ConfirmPath()))) << c.name;
  }
  // Removing the planted link must take away the link only, not the file it points to.
  EXPECT_EQ(ReadFile(elsewhere), record);
}

// Records are written to a new file that then takes the name: a link put
// in their place, before or while they are written, is replaced, never
// written through.
TEST(RecordFiles, AreNeverWrittenThroughALink) {
  TempDir dir;
  Installer installer;
  installer.file = dir / "setup.exe";
  WriteFile(installer.file.string(), "abc");
  const std::string victim = dir / "victim";
  WriteFile(victim, "precious");
  const std::string confirm = installer.ConfirmPath().string();
  const std::string release = installer.ReleaseRecordPath().string();
  // The first round starts with both links in place; the thread below covers the moments in
  // between.
  fs::create_symlink(victim, confirm);
  fs::create_symlink(victim, release);
  std::atomic<bool> done{false};
  // Plants the links again whenever a name is free.
  std::thread planter([&] {
    while (!done) {
      // symlink fails when the name is taken, so this call gets through only if the writer leaves
      // a gap between removing the old record and putting the new one in place.
      symlink(victim.c_str(), confirm.c_str());
      symlink(victim.c_str(), release.c_str());
    }
  });
  // Many rounds, because a gap would be short and a single write could miss it.
  for (int i = 0; i < 2000; ++i) {
    installer.WriteConfirmFile("0123456789abcdef0123456789abcdef", "", ".exe");
    installer.WriteReleaseRecord("http://127.0.0.1/setup.exe", 3, "0123456789abcdef0123456789abcdef");
  }
  // Must come before join, which would otherwise wait for ever on the loop. Joining before the
  // checks makes sure that nothing is planted while they run.
  done = true;
  planter.join();
  EXPECT_EQ(ReadFile(victim), "precious");
  EXPECT_FALSE(fs::is_symlink(confirm));
  // The surviving record must also be whole and readable, not just a regular file.
  EXPECT_TRUE(installer.RecordsRelease("http://127.0.0.1/setup.exe", 3, "0123456789abcdef0123456789abcdef"));
  // Nothing but the records themselves is left beside the installer.
  std::vector<std::string> names;
  for (fs::directory_iterator it(dir.Path()), end; it != end; ++it) names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"setup.exe", "setup.exe.confirm", "setup.exe.release", "victim"}));
}

// A non-empty extension in the confirm file wins; an empty one, an unreadable file or no file at
// all falls back to the name, whose case is kept. The installer itself is never created here, so
// the lookup must work without it.
TEST(InstallerExtension, ConfirmFileOverridesTheName) {
  const struct {
    std::string file;
    std::optional<std::string> confirm;
    std::string extension;
  } cases[] = {
      {"setup.exe", std::nullopt, ".exe"},
      {"download", R"({"extension": ".zip"})", ".zip"},
      {"download.bin", R"({"extension": ""})", ".bin"},
      {"setup.ZIP", std::nullopt, ".ZIP"},
      {"setup.exe", "not json", ".exe"},
      {"noext", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    TempDir case_dir;
    const std::string file = case_dir / c.file;
    if (c.confirm) WriteFile(file + ".confirm", *c.confirm);
    EXPECT_EQ(InstallerExtension(file), c.extension) << c.file;
  }
}

// A new Installer starts out in Error with a progress of -1, not in a neutral state. Tests that
// expect Error from a call therefore have to set another status first.
TEST(Installer, NewInstallerDefaults) {
  Installer installer;
  EXPECT_FALSE(installer.prepared);
  EXPECT_EQ(installer.status, ProductStatus::Error);
  EXPECT_EQ(installer.partial_bytes, 0);
  EXPECT_FALSE(installer.silent);
  EXPECT_TRUE(installer.extra_argument.empty());
  EXPECT_TRUE(installer.unzip_dir.empty());
  EXPECT_EQ(installer.progress, -1.0);
  installer.file = "/downloads/setup.exe";
  EXPECT_EQ(installer.ConfirmPath().string(), "/downloads/setup.exe.confirm");
}

}  // namespace
}  // namespace Vintrel::Engine
