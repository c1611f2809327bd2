/*
 * Checks how installed versions are found: through finders chained in a set, from a JSON file,
 * from the version resource of a Windows program, and through a registry value that names a
 * folder. Each finder gives three outcomes by its return value and two output arguments: a
 * version, a file without a version, or no file. The program files come from BuildPe, and the
 * registry is a folder of JSON files that an environment variable points to, so the tests read
 * only what they wrote themselves.
 */
#include <gtest/gtest.h>

#include "log/Log.h"
#include "platform/FileVersion.h"
#include "scanner/FileVersionFinder.h"
#include "scanner/RegKeyVersionFinder.h"
#include "scanner/VersionFinder.h"
#include "support/LogCapture.h"
#include "support/PeBuilder.h"
#include "support/ScopedEnv.h"
#include "support/ScopedThreshold.h"
#include "support/TempDir.h"

namespace Vintrel::Engine {
namespace {

using Testing::BuildPe;
using Testing::LogCapture;
using Testing::PeResource;
using Testing::ScopedEnv;
using Testing::TempDir;
using Testing::WriteFile;

// A finder that yields a fixed answer and counts its calls.
class FixedFinder : public VersionFinder {
 public:
  FixedFinder(bool yields, bool found, int& calls) : yields_(yields), found_(found), calls_(calls) {}
  bool FindVersion(std::string& version, bool& found) override {
    ++calls_;
    found = found_;
    // The text is written only on success, so a test can tell a finder that left it alone from one
    // that filled it.
    if (yields_) version = "9.9";
    return yields_;
  }

 private:
  bool yields_;
  bool found_;
  // A reference to the test's own counter, because the set takes ownership of the finder and the
  // test keeps no pointer to ask.
  int& calls_;
};

TEST(VersionFinderSet, CombinesItsFinders) {
  TempDir dir;
  WriteFile(dir / "good.json", R"({"version": "1.0"})");
  WriteFile(dir / "noversion.json", R"({"name": "x"})");
  // The message of the empty set has debug level, so the threshold must let that level through for
  // the capture below to see it.
  Testing::ScopedThreshold debug(kCategoryUpdateManager, kLogDebug);

  {
    VersionFinderSet empty;
    // Both outputs start at values the set must replace: an empty set resets them and does not
    // leave the caller's old answer standing.
    std::string version = "before";
    bool found = true;
    LogCapture log;
    EXPECT_FALSE(empty.FindVersion(version, found));
    EXPECT_EQ(version, "not_installed");
    EXPECT_FALSE(found);
    EXPECT_TRUE(log.Contains("| update_manager  | debug  | VersionFinderSet: Didn't find any version number.\n"));
  }
  {
    VersionFinderSet set;
    // The first finder has no file to read, so the version can come only from the second: a
    // failure makes the set go on.
    set.Add(std::make_unique<FileVersionFinder>(dir / "missing.exe"));
    set.Add(std::make_unique<JsonVersionFinder>(dir / "good.json"));
    std::string version;
    bool found = false;
    EXPECT_TRUE(set.FindVersion(version, found));
    EXPECT_EQ(version, "1.0");
    EXPECT_TRUE(found);
  }
  {
    VersionFinderSet set;
    set.Add(std::make_unique<JsonVersionFinder>(dir / "noversion.json"));
    std::string version;
    bool found = false;
    LogCapture log;
    EXPECT_FALSE(set.FindVersion(version, found));
    // A file that is there but tells no version ends as "unknown" with found true, against
    // "not_installed" with found false when nothing is there.
    EXPECT_EQ(version, "unknown");
    EXPECT_TRUE(found);
    EXPECT_TRUE(log.Contains("| update_manager  | warning | Bad json syntax in file '" + (dir / "noversion.json") + "': "))
        << log.Text();
  }
  {
    int first = 0;
    int second = 0;
    VersionFinderSet set;
    set.Add(std::make_unique<FixedFinder>(true, true, first));
    set.Add(std::make_unique<FixedFinder>(true, true, second));
    std::string version;
    bool found = false;
    EXPECT_TRUE(set.FindVersion(version, found));
    EXPECT_EQ(version, "9.9");
    EXPECT_EQ(first, 1);
    // The set stops at the first finder that yields a version, so the order of the Add calls is
    // their priority.
    EXPECT_EQ(second, 0);
  }
}

TEST(JsonVersionFinder, RefusesHostileAndEmptyVersions) {
  TempDir dir;
  // The brackets are opened and never closed: a parser that recursed for each one would go 100000
  // calls deep. The file still counts as found.
  WriteFile(dir / "deep.json", std::string(100000, '['));
  WriteFile(dir / "empty.json", R"({"version": ""})");
  std::string version = "kept";
  bool found = false;
  EXPECT_FALSE(JsonVersionFinder(dir / "deep.json").FindVersion(version, found));
  EXPECT_TRUE(found);
  EXPECT_FALSE(JsonVersionFinder(dir / "empty.json").FindVersion(version, found));
  // The result is false although the text is no longer "kept", so a caller must go by the result
  // and not by whether the text changed.
  EXPECT_EQ(version, "");
}

TEST(FileVersionReader, ReadsTheFixedFileVersion) {
  TempDir dir;
  // The two numbers given to BuildPe hold two 16-bit halves each: 0x00010002 and 0x00030004 read
  // as 1.2.3.4. The first two parts keep only their low 8 bits, so 300 becomes 300 - 256 = 44 and
  // 256 becomes 0, while the last two keep all 16, as 65535 shows. Where no version can be read,
  // the text is empty.
  const struct {
    const char* name;
    std::string bytes;
    std::string version;
  } cases[] = {
      {"1.2.3.4", BuildPe(PeResource::Version, 0x00010002, 0x00030004), "1.2.3.4"},
      {"pe32+", BuildPe(PeResource::Version, 0x00070008, 0x0009000A, true), "7.8.9.10"},
      {"major 300", BuildPe(PeResource::Version, (300u << 16) | 2, 0xFFFF0001), "44.2.65535.1"},
      {"minor 256", BuildPe(PeResource::Version, (1u << 16) | 256, 0), "1.0.0.0"},
      {"no version resource", BuildPe(PeResource::IconOnly), ""},
      {"self-referencing directory", BuildPe(PeResource::SelfReferencing, 1, 1), ""},
      {"garbage", "MZ" + std::string(5000, '\xff'), ""},
      {"not a program", "#!/bin/sh\necho hello\n", ""},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    WriteFile(dir / "app.exe", c.bytes);
    EXPECT_EQ(ReadFileVersionText(dir / "app.exe"), c.version) << c.name;
  }
}

TEST(FileVersionReader, ATruncatedFileNeverYieldsAWrongVersion) {
  const std::string whole = BuildPe(PeResource::Version, 0x00010002, 0x00030004);
  // The file version words end 16 bytes into the fixed information, which
  // the builder puts at the end of the file.
  const std::size_t needed = whole.size() - 52 + 16;
  for (std::size_t length = 0; length < whole.size(); ++length) {
    const std::string cut = whole.substr(0, length);
    const auto version = Platform::ParsePeFileVersion([&](std::uint64_t offset, std::size_t size, char* out) {
      // The subtraction comes after the test of the offset, so it cannot wrap, whereas offset +
      // size could for a huge offset. With 100 bytes, a read of 20 at offset 90 is refused because
      // only 10 are left.
      if (offset > cut.size() || size > cut.size() - offset) return false;
      cut.copy(out, size, static_cast<std::size_t>(offset));
      return true;
    });
    if (length < needed) {
      EXPECT_FALSE(version.has_value()) << length;
    } else {
      // An assertion that ends the test, since the next lines dereference the optional.
      ASSERT_TRUE(version.has_value()) << length;
      EXPECT_EQ(version->most_significant, 0x00010002u) << length;
      EXPECT_EQ(version->least_significant, 0x00030004u) << length;
    }
  }
}

TEST(FileVersionFinder, ExpandsAFolderMacroAndReportsWhatItFound) {
  TempDir dir;
  // The <user> macro expands to HOME, so this puts the temporary folder in its place.
  ScopedEnv home("HOME", dir.Path().string());
  WriteFile(dir / "Apps/app.exe", BuildPe(PeResource::Version, 0x00020000, 0x00000005));
  WriteFile(dir / "Apps/plain.exe", "no resource");
  FileVersionFinder finder("<user>/Apps/app.exe");
  EXPECT_EQ(finder.Path().string(), dir / "Apps/app.exe");
  std::string version;
  bool found = false;
  EXPECT_TRUE(finder.FindVersion(version, found));
  EXPECT_EQ(version, "2.0.0.5");

  version = "kept";
  EXPECT_FALSE(FileVersionFinder("<user>/Apps/plain.exe").FindVersion(version, found));
  EXPECT_TRUE(found);
  // Alone, the finder leaves the text untouched when the file has no version; writing "unknown" is
  // the work of the set.
  EXPECT_EQ(version, "kept");
  // A macro after other text leads to no file. The call before left found true, so the false below
  // shows that the finder writes it on this path too.
  EXPECT_FALSE(FileVersionFinder("x<user>/Apps/app.exe").FindVersion(version, found));
  EXPECT_FALSE(found);
  EXPECT_EQ(FileVersionFinder("<pf86>").Path().string(), "/opt");
  // A name in angle brackets that is no known macro stays in the path as it stands.
  EXPECT_EQ(FileVersionFinder("<other>/x").Path().string(), "<other>/x");
}

// Gives each test a registry store of its own, with one JSON file per root key. HKEY_CLASSES_ROOT
// gets no file, so the tests also cover a root whose store is missing.
class RegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    // The raw string is closed and reopened around the values computed at run time. Inside it the
    // two backslashes stay two characters, which JSON reads as one, so the key is
    // Software\Vintrel\Editor. The texts of 2047 and 2048 characters lie on either side of the
    // longest one that is read.
    WriteFile(dir_ / "registry/HKEY_CURRENT_USER.json",
              R"({"Software\\Vintrel\\Editor": {
                    "InstallDir": {"type": "REG_SZ", "value": ")" + (dir_ / "editor") + R"("},
                    "Expand": {"type": "REG_EXPAND_SZ", "value": "%HOME%"},
                    "Fits": {"type": "REG_SZ", "value": ")" + std::string(2047, 'f') + R"("},
                    "TooBig": {"type": "REG_SZ", "value": ")" + std::string(2048, 'b') + R"("}}})");
    WriteFile(dir_ / "registry/HKEY_LOCAL_MACHINE.json", R"({"Software\\Other": {}})");
  }
  // Declared before store_, whose initializer uses it; members are built in this order and
  // destroyed in the reverse one.
  TempDir dir_;
  ScopedEnv store_{"UPDATER_REGISTRY_DIR", (dir_.Path() / "registry").string()};
};

TEST_F(RegistryTest, ReadsOnlyPlainTextsThatFit) {
  // The second row shows that the case of key and value names does not matter. A value of type
  // REG_EXPAND_SZ gives nothing, not even its unexpanded text.
  const struct {
    std::wstring key;
    std::wstring value;
    std::optional<std::string> text;
  } cases[] = {
      {L"HKEY_CURRENT_USER\\Software\\Vintrel\\Editor", L"InstallDir", dir_ / "editor"},
      {L"hkey_current_user\\software\\vintrel\\editor", L"installdir", dir_ / "editor"},
      {L"HKEY_CURRENT_USER\\Software\\Vintrel\\Editor", L"Expand", std::nullopt},
      {L"HKEY_CURRENT_USER\\Software\\Vintrel\\Editor", L"Fits", std::string(2047, 'f')},
      {L"HKEY_CURRENT_USER\\Software\\Vintrel\\Editor", L"TooBig", std::nullopt},
      {L"HKEY_CURRENT_USER\\Software\\Vintrel\\Editor", L"Missing", std::nullopt},
      {L"HKEY_LOCAL_MACHINE\\Software\\Vintrel\\Editor", L"InstallDir", std::nullopt},
      {L"HKEY_CLASSES_ROOT\\Software\\Vintrel\\Editor", L"InstallDir", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadRegistryText(c.key, c.value), c.text) << std::string(c.key.begin(), c.key.end());

  LogCapture log;
  // A root key outside the three known ones is the caller's mistake and is logged as an error.
  EXPECT_EQ(ReadRegistryText(L"HKEY_USERS\\Software", L"X"), std::nullopt);
  EXPECT_TRUE(log.Contains("| external        | error  | Reg Key is none of {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, "
                           "HKEY_CLASSES_ROOT}. The registrykey could not be resolved.\n"))
      << log.Text();
}

// A store file that is not one, however hostile, reads as no value.
TEST_F(RegistryTest, AStoreThatIsNotOneHoldsNoValue) {
  // Several cases are built from this store, so that one defect alone spoils each: the one over 1
  // MiB is valid JSON with spaces after it, and the one cut short lacks its last two braces.
  const std::string good = R"({"Software\\Vintrel\\Editor": {"InstallDir": {"type": "REG_SZ", "value": "x"}}})";
  const std::pair<std::string, std::string> cases[] = {
      {"nested 100000 deep", std::string(100000, '[') + std::string(100000, ']')},
      {"an object nested 100000 deep", R"({"Software\\Vintrel\\Editor": )" + std::string(100000, '[')},
      {"over 1 MiB", good + std::string(1024 * 1024, ' ')},
      {"an array", "[" + good + "]"},
      {"a key that is no object", R"({"Software\\Vintrel\\Editor": "x"})"},
      {"a number for the text", R"({"Software\\Vintrel\\Editor": {"InstallDir": {"type": "REG_SZ", "value": 5}}})"},
      {"cut short", good.substr(0, good.size() - 2)},
  };
  for (const auto& [name, store] : cases) {
    WriteFile(dir_ / "registry/HKEY_CURRENT_USER.json", store);
    EXPECT_EQ(ReadRegistryText(L"HKEY_CURRENT_USER\\Software\\Vintrel\\Editor", L"InstallDir"), std::nullopt) << name;
  }
  // The undamaged store is read last, to prove that the cases above failed by their defects and
  // not by a wrong key or name.
  WriteFile(dir_ / "registry/HKEY_CURRENT_USER.json", good);
  EXPECT_EQ(ReadRegistryText(L"HKEY_CURRENT_USER\\Software\\Vintrel\\Editor", L"InstallDir"), "x");
}

TEST_F(RegistryTest, RegKeyFinderReadsTheFileInTheNamedFolder) {
  // The last part of the path is the name of the value, and what stands before it is the key.
  RegKeyVersionFinder split(L"HKEY_LOCAL_MACHINE\\A\\B\\Dir", L"app.exe", L"");
  EXPECT_EQ(split.KeyPath(), L"HKEY_LOCAL_MACHINE\\A\\B");
  EXPECT_EQ(split.ValueName(), L"Dir");

  // The file lies where the three parts lead: the folder held in InstallDir, then the subfolder
  // bin, then the file name.
  WriteFile(dir_ / "editor/bin/editor.exe", BuildPe(PeResource::Version, 0x00030001, 0x00000000));
  RegKeyVersionFinder finder(L"HKEY_CURRENT_USER\\Software\\Vintrel\\Editor\\InstallDir", L"editor.exe", L"bin");
  std::string version;
  bool found = false;
  EXPECT_TRUE(finder.FindVersion(version, found));
  EXPECT_TRUE(found);
  EXPECT_EQ(version, "3.1.0.0");

  // A slash may also separate the value name. The value has a type that is not read, so there is
  // no folder to look in, and found goes from true back to false.
  RegKeyVersionFinder expand(L"HKEY_CURRENT_USER\\Software\\Vintrel\\Editor/Expand", L"editor.exe", L"bin");
  EXPECT_FALSE(expand.FindVersion(version, found));
  EXPECT_FALSE(found);
}

}  // namespace
}  // namespace Vintrel::Engine
