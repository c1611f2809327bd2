/*
 * Unpacks archives, some built in memory by ZipBuilder and some by the zip command, and checks
 * both what lands on disk and what must not. The tests of Install follow one order: write the
 * archive, write its confirm file, set the status to InstallInProgress, call Install and look at
 * the status and the folder; others call UnpackZip directly and look at its result. Refused
 * archives must leave the destination as it was, or not create it at all. LogCapture shows that an
 * archive failed for the expected reason and not for some other one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/filesystem.hpp>

#include "install/Installer.h"
#include "install/ZipLayout.h"
#include "install/ZipUnpack.h"
#include "support/LogCapture.h"
#include "support/Md5.h"
#include "support/TempDir.h"
#include "support/ZipBuilder.h"

namespace Vintrel::Engine {
namespace {

namespace fs = boost::filesystem;
using Testing::ReadFile;
using Testing::TempDir;
using Testing::WriteFile;
using Testing::ZipBuilder;

// Folders are listed too, with a trailing slash, so that empty ones and ones created by mistake
// show up. The result is sorted because the order of directory iteration is unspecified.
std::vector<std::string> FilesUnder(const fs::path& root) {
  std::vector<std::string> files;
  for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
    files.push_back(fs::relative(it->path(), root).generic_string() + (fs::is_directory(it->path()) ? "/" : ""));
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Looks at the owner's execute bit only. A missing file also gives false, so a negative check
// needs another one that the file exists.
bool IsExecutable(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && (info.st_mode & S_IXUSR) != 0;
}

// The modes are Unix ones in octal with the file type on top: 0100755 is a regular file with 0755.
// From 0104777 the set-user-id bit 04000 and the write bits 022 are dropped, leaving 0755; in the
// same way 0666 becomes 0644.
TEST(Unzip, UnpacksNestedFoldersAndKeepsProgramsExecutable) {
  TempDir dir;
  const std::string payload(20000, 'p');
  ZipBuilder zip;
  zip.AddDirectory("app/")
      .Add("app/bin/tool", "#!/bin/sh\necho tool\n", 0100755)
      .Add("app/share/readme.txt", "read me", 0100644)
      .Add("app/share/data.bin", payload, 0100600, true)
      .Add("app/bin/setuid", "#!/bin/sh\n", 0104777)
      .Add("app/share/shared.txt", "anyone may write", 0100666)
      .AddDirectory("app/empty/");
  Installer installer;
  installer.file = dir / "package.zip";
  WriteFile(installer.file.string(), zip.Bytes());
  // Has to follow the writing of the archive, since the empty arguments are filled in from the
  // file's own bytes.
  installer.WriteConfirmFile("", "", "");
  installer.unzip_dir = dir / "install";
  installer.status = ProductStatus::InstallInProgress;

  installer.Install();
  EXPECT_EQ(installer.status, ProductStatus::InstallComplete);
  // The whole tree is compared, so the empty folder must be there and no temporary file may be
  // left.
  EXPECT_EQ(FilesUnder(dir / "install"),
            (std::vector<std::string>{"app/", "app/bin/", "app/bin/setuid", "app/bin/tool", "app/empty/",
                                      "app/share/", "app/share/data.bin", "app/share/readme.txt",
                                      "app/share/shared.txt"}));
  EXPECT_EQ(ReadFile(dir / "install/app/share/readme.txt"), "read me");
  EXPECT_EQ(ReadFile(dir / "install/app/share/data.bin"), payload);
  EXPECT_TRUE(IsExecutable(dir / "install/app/bin/tool"));
  EXPECT_FALSE(IsExecutable(dir / "install/app/share/readme.txt"));
  // Modes without set-user-id and without writing by group or others.
  EXPECT_EQ(fs::status(dir / "install/app/bin/setuid").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(dir / "install/app/share/shared.txt").permissions(), fs::perms(0644));
}

// Archives as vendors make them, through the structure checks: zip64
// records, and the data descriptors of an archive written to a pipe.
TEST(Unzip, ArchivesMadeByZipUnpack) {
  // The commands need a shell and the zip program on the machine. "-fz" forces zip64 records, and
  // "-" writes to standard output, where zip cannot go back to fill in sizes.
  const std::pair<const char*, const char*> cases[] = {
      {"plain", "zip -q -r ../made.zip ."},
      {"zip64 records", "zip -q -r -fz ../made.zip ."},
      {"written to a pipe", "zip -q -r - . | cat > ../made.zip"},
  };
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + "\n";
  for (const auto& [name, command] : cases) {
    TempDir dir;
    WriteFile(dir / "source/app/readme.txt", "read me");
    WriteFile(dir / "source/app/share/text.txt", text);
    // Changing into the source folder first makes the entry names relative to it, and
    // "../made.zip" puts the archive outside the folder being packed.
    const std::string shell = "cd '" + (dir / "source") + "' && " + command;
    ASSERT_EQ(std::system(shell.c_str()), 0) << name;
    Testing::LogCapture log;
    ASSERT_TRUE(UnpackZip(dir / "made.zip", dir / "install")) << name << "\n" << log.Text();
    EXPECT_EQ(FilesUnder(dir / "install"),
              (std::vector<std::string>{"app/", "app/readme.txt", "app/share/", "app/share/text.txt"}))
        << name;
    EXPECT_EQ(ReadFile(dir / "install/app/share/text.txt"), text) << name;
  }
}

// Covers a link in the middle of a path (docs) and one at its end (readme.txt). Following either
// would put guide.txt into the other folder or overwrite its readme.txt; instead both links give
// way to a real folder and a real file.
TEST(Unzip, LinksInTheDestinationAreReplacedNotWrittenThrough) {
  TempDir dir;
  fs::create_directories(dir / "elsewhere");
  WriteFile(dir / "elsewhere/readme.txt", "outside");
  fs::create_directories(dir / "install");
  fs::create_symlink(dir / "elsewhere", dir / "install/docs");
  fs::create_symlink(dir / "elsewhere/readme.txt", dir / "install/readme.txt");
  Installer installer;
  installer.file = dir / "package.zip";
  WriteFile(installer.file.string(), ZipBuilder().Add("docs/guide.txt", "guide").Add("readme.txt", "new").Bytes());
  installer.WriteConfirmFile("", "", "");
  installer.unzip_dir = dir / "install";
  installer.status = ProductStatus::InstallInProgress;
  installer.Install();
  EXPECT_EQ(installer.status, ProductStatus::InstallComplete);
  // Would also list guide.txt if the docs link had been followed.
  EXPECT_EQ(FilesUnder(dir / "elsewhere"), std::vector<std::string>{"readme.txt"});
  EXPECT_EQ(ReadFile(dir / "elsewhere/readme.txt"), "outside");
  EXPECT_FALSE(fs::is_symlink(dir / "install/docs"));
  EXPECT_EQ(ReadFile(dir / "install/docs/guide.txt"), "guide");
  EXPECT_EQ(ReadFile(dir / "install/readme.txt"), "new");
}

TEST(Unzip, TheConfirmFilesExtensionMakesAnyNameAnArchive) {
  TempDir dir;
  Installer installer;
  installer.file = dir / "download";
  const std::string archive = ZipBuilder().Add("inside.txt", "hello").Bytes();
  WriteFile(installer.file.string(), archive);
  // Written by hand with a size of 1, far from the archive's real length, and Install still
  // completes: the size is not held against the file at this point. The checksum is the archive's
  // true MD5.
  WriteFile(installer.ConfirmPath().string(),
            R"({"size": "1", "checksum": ")" + Testing::Md5Hex(archive) + R"(", "extension": ".zip"})");
  installer.status = ProductStatus::InstallInProgress;
  installer.Install();
  EXPECT_EQ(installer.status, ProductStatus::InstallComplete);
  EXPECT_EQ(ReadFile(dir / "inside.txt"), "hello") << "no unzip_dir: next to the archive";
}

// Forward and backward slashes, a leading slash, a drive letter, a bare ".." and a leading "~" all
// count as escapes, whatever the platform would make of them.
TEST(Unzip, EntriesEscapingTheDestinationFailBeforeAnythingIsWritten) {
  const std::string hostile[] = {
      "../escaped.txt", "sub/../../escaped.txt", "sub\\..\\..\\escaped.txt", "/tmp/updater-absolute-escape.txt",
      "\\escaped.txt",  "C:escaped.txt",          "..",                       "~/escaped.txt",
  };
  for (const auto& name : hostile) {
    TempDir dir;
    Installer installer;
    installer.file = dir / "evil.zip";
    // The harmless entry comes first on purpose: if names were checked one by one while unpacking,
    // harmless.txt would already be on disk when the bad name turned up.
    WriteFile(installer.file.string(), ZipBuilder().Add("harmless.txt", "ok").Add(name, "gotcha").Bytes());
    installer.WriteConfirmFile("", "", "");
    // Two levels down, so that a "../escaped.txt" that got through would land in "install", still
    // inside the temporary folder where FilesUnder sees it.
    installer.unzip_dir = dir / "install/inner";
    installer.status = ProductStatus::InstallInProgress;
    Testing::LogCapture log;

    installer.Install();
    EXPECT_EQ(installer.status, ProductStatus::Error) << name;
    // Not even the destination folder may have been created.
    EXPECT_EQ(FilesUnder(dir.Path()), (std::vector<std::string>{"evil.zip", "evil.zip.confirm"})) << name;
    // An absolute path leads out of the temporary folder, so the listing above could not show it.
    EXPECT_FALSE(fs::exists("/tmp/updater-absolute-escape.txt"));
    EXPECT_TRUE(log.Contains("outside the destination")) << log.Text();
  }
}

// The archive with its end record replaced by a zip64 end record whose size
// field claims `claim` bytes, its locator, and an end record pointing at them.
std::string WithZip64EndClaiming(const std::string& archive, std::uint64_t claim) {
  // Appends a number with its lowest byte first, as zip stores them: 45 in a width of 2 becomes
  // the bytes 0x2d 0x00.
  auto put = [](std::string& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  };
  // An end record without an archive comment is 22 bytes long, so this works only for archives
  // that have none.
  const std::string end = archive.substr(archive.size() - 22);
  // Reads a number back from the old end record, starting with its highest byte, which is stored
  // last.
  auto field = [&end](std::size_t at, int width) {
    std::uint64_t value = 0;
    for (int i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(end[at + i]);
    return value;
  };
  std::string out = archive.substr(0, archive.size() - 22);
  // The zip64 record begins where the old end record stood; the locator below has to name this
  // offset.
  const std::uint64_t record = out.size();
  put(out, 0x06064b50, 4);
  // The size field does not count itself or the signature before it. What follows is 2 + 2 + 4 + 4
  // + 4 * 8 = 44 bytes, so 44 is the true claim.
  put(out, claim, 8);
  put(out, 45, 2);
  put(out, 45, 2);
  put(out, 0, 4);
  put(out, 0, 4);
  // The two entry counts, the directory's size and its offset are carried over from the old end
  // record and widened to 8 bytes each.
  put(out, field(8, 2), 8);
  put(out, field(10, 2), 8);
  put(out, field(12, 4), 8);
  put(out, field(16, 4), 8);
  // The locator: its signature, a disk number, the offset of the zip64 record and the number of
  // disks.
  put(out, 0x07064b50, 4);
  put(out, 0, 4);
  put(out, record, 8);
  put(out, 1, 4);
  // The closing end record has its counts, size and offset filled with ones, which tells a reader
  // to take them from the zip64 record.
  put(out, 0x06054b50, 4);
  put(out, 0, 4);
  put(out, 0xffff, 2);
  put(out, 0xffff, 2);
  put(out, 0xffffffff, 4);
  put(out, 0xffffffff, 4);
  put(out, 0, 2);
  return out;
}

TEST(Unzip, DamagedArchivesFailWithoutACrash) {
  ZipBuilder zip;
  zip.Add("first.txt", std::string(3000, 'a')).Add("second.txt", std::string(3000, 'b'), 0100644, true);
  const std::string good = zip.Bytes();
  // Changes one byte of the data and no length, so nothing but the CRC can give it away.
  std::string bad_crc = good;
  bad_crc[zip.DataOffset(0) + 100] ^= 0x55;
  std::string bad_deflate = good;
  // A first byte of 0xff selects deflate's reserved block type, so decoding fails at once.
  for (std::size_t i = 0; i < 8; ++i) bad_deflate[zip.DataOffset(1) + i] = '\xff';
  // Both directory entries name the same data, as in bombs made of overlaps.
  std::string overlapping = good;
  // Finds the second directory entry by its signature, starting past the first. Offset 42 of an
  // entry holds the position of its local header, and zero points it at the first file.
  const std::size_t second_entry = overlapping.find("PK\x01\x02", overlapping.find("PK\x01\x02") + 4);
  overlapping.replace(second_entry + 42, 4, std::string(4, '\0'));

  // 4 MiB of zeros deflate to a few kilobytes, far beyond the ratio of 100.
  const std::string zeros(4 << 20, '\0');
  const std::string bomb = ZipBuilder().Add("zeros", zeros, 0100644, true).Bytes();
  // With a claim of only 1000 bytes the ratio looks harmless, so this one can be caught only by
  // counting the bytes as they are unpacked.
  const std::string quiet_bomb = ZipBuilder().Add("zeros", zeros, 0100644, true).ClaimSize(0, 1000).Bytes();
  // Within 100 times the archive's size, but past 4 GiB in all.
  const std::string over_4_gib = ZipBuilder()
                                     .Add("padding", std::string(48 << 20, 'p'))
                                     .Add("a", "a")
                                     .ClaimSize(1, 0xf0000000)
                                     .Add("b", "b")
                                     .ClaimSize(2, 0x30000000)
                                     .Bytes();

  {
    // The same zip64 end records, claiming their true size, unpack.
    TempDir dir;
    WriteFile(dir / "zip64.zip", WithZip64EndClaiming(good, 44));
    // The counterpart to the 1 GiB claim below: it shows that the added records are well formed
    // and that the claim alone makes the other one fail.
    EXPECT_TRUE(UnpackZip(dir / "zip64.zip", dir / "install"));
    EXPECT_EQ(ReadFile(dir / "install/second.txt"), std::string(3000, 'b'));
  }

  // A null logged means that the reason in the log is not checked.
  struct Case {
    const char* name;
    std::string bytes;
    const char* logged;
  };
  const Case cases[] = {
      {"crc mismatch", bad_crc, "CRC"},
      {"broken deflate stream", bad_deflate, nullptr},
      {"truncated", good.substr(0, good.size() / 2), "no end record"},
      {"cut in a header", good.substr(0, 20), "no end record"},
      {"not a zip at all", "MZ this is something else entirely", "no end record"},
      {"empty", "", "no end record"},
      {"zip64 end record claiming 1 GiB", WithZip64EndClaiming(good, std::uint64_t{1} << 30), "zip64 end record"},
      // Found by fuzzing: POCO reserves what a zip64 record claims, 272 MB
      // from these 8 bytes, or throws on allocating a huge claim.
      {"zip64 record claiming more than the archive holds",
       ReadFile(UPDATER_FUZZ_CORPUS "/fuzz_zip/zip64-record-claiming-272-MiB"), "no end record"},
      {"zip64 record claiming a huge size", ReadFile(UPDATER_FUZZ_CORPUS "/fuzz_zip/crash-zip64-huge-size"),
       "no end record"},
      {"overlapping entries", overlapping, "overlap"},
      {"bomb", bomb, "more than 100 times"},
      {"bomb claiming less than it holds", quiet_bomb, "more than the 1000 bytes it claims"},
      {"claims past 4 GiB", over_4_gib, "more than 4 GiB"},
  };
  for (const auto& [name, bytes, logged] : cases) {
    TempDir dir;
    Testing::LogCapture log;
    Installer installer;
    installer.file = dir / "damaged.zip";
    WriteFile(installer.file.string(), bytes);
    // Made from the damaged bytes, so the recorded size and checksum agree with the file and the
    // failure has to come from the archive itself.
    installer.WriteConfirmFile("", "", "");
    installer.unzip_dir = dir / "install";
    // What the folder held before is all it holds after: no half-written
    // entry is left, none replaces a file.
    fs::create_directories(dir / "install");
    // Shares its name with the archive's first entry. In the broken deflate case that entry is
    // intact and only the second fails, yet the old content must stay: nothing is replaced while a
    // later entry can still fail.
    WriteFile(dir / "install/first.txt", "kept");
    // A new Installer already has the status Error, so without this line the check below would
    // pass even if Install did nothing.
    installer.status = ProductStatus::InstallInProgress;
    installer.Install();
    EXPECT_EQ(installer.status, ProductStatus::Error) << name;
    std::vector<std::string> left;
    for (fs::directory_iterator it(dir / "install"), end; it != end; ++it) left.push_back(it->path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"first.txt"}) << name;
    EXPECT_EQ(ReadFile(dir / "install/first.txt"), "kept") << name;
    if (logged) {
      EXPECT_TRUE(log.Contains(logged)) << name << "\n" << log.Text();
    }
  }
}

// Dots are judged per path part: "..a" and "b.." are ordinary names, but a part that is exactly
// ".." is refused even in "a/..", which would not leave the destination. A trailing slash marks a
// folder and is allowed; an empty name is not.
TEST(Unzip, EntryNameRules) {
  const std::pair<std::string, bool> cases[] = {
      {"a.txt", true},      {"a/b/c.txt", true},  {"a/./b", true},  {"..a/b..", true}, {"dir/", true},
      {"../a", false},      {"a/../../b", false}, {"a/..", false},  {"a\\..\\b", false},
      {"/abs", false},      {"\\abs", false},     {"C:\\x", false}, {"c:x", false},    {"~/x", false},
      {"", false},          {"app/a\nb.txt", false}, {"app/\x1b[2Jc.txt", false}, {"a\x7f", false},
      {"tab\there", false},
  };
  for (const auto& [name, safe] : cases) EXPECT_EQ(IsSafeEntryName(name), safe) << name;
}

// Entry names with control characters are refused before anything is
// written, as names that escape are.
TEST(Unzip, ControlCharactersInANameFailTheWholeUnpack) {
  // The good entry again comes before the bad one, so a missing install folder proves that the
  // names were checked first.
  for (const std::string name : {"app/a\nb.txt", "app/\x1b[2Jc.txt"}) {
    TempDir dir;
    WriteFile(dir / "release.zip", ZipBuilder().Add("app/ok.txt", "ok").Add(name, "x").Bytes());
    Testing::LogCapture log;
    EXPECT_FALSE(UnpackZip(dir / "release.zip", dir / "install"));
    EXPECT_FALSE(fs::exists(dir / "install"));
    EXPECT_TRUE(log.Contains("with a control character in its name")) << log.Text();
  }
}

// The index of an archive is held while it unpacks: past the entry cap, an
// archive is refused before any of it is read into memory or written.
TEST(Unzip, AnArchiveOfMoreEntriesThanTheCapIsRefused) {
  ZipBuilder many;
  // The loop includes the cap itself, which gives one entry more than is allowed.
  for (std::uint64_t i = 0; i <= kMaxZip64Entries; ++i) many.Add("f" + std::to_string(i), "");
  TempDir dir;
  WriteFile(dir / "many.zip", many.Bytes());
  Testing::LogCapture log;
  EXPECT_FALSE(UnpackZip(dir / "many.zip", dir / "install"));
  EXPECT_FALSE(fs::exists(dir / "install"));
  // The number is spelled out here, so a change of kMaxZip64Entries has to be followed in this
  // text.
  EXPECT_TRUE(log.Contains("it has more than 100000 entries")) << log.Text();
}

}  // namespace
}  // namespace Vintrel::Engine
