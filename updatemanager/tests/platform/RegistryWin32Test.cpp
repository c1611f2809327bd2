// The registry finder against the real Windows registry: values written
// through the Windows API under a key of the test's own, read back through
// the finder.
#include <gtest/gtest.h>
#include <windows.h>

#include <boost/filesystem.hpp>

#include "scanner/RegKeyVersionFinder.h"
#include "support/PeBuilder.h"
#include "support/TempDir.h"

namespace Vintrel::Engine {
namespace {

using Testing::BuildPe;
using Testing::PeResource;
using Testing::TempDir;
using Testing::WriteFile;

class RegistryTest : public testing::Test {
 protected:
  RegistryTest() : sub_key_(L"Vintrel\\UpdaterRegistryTest-" + std::to_wstring(GetCurrentProcessId())) {}
  ~RegistryTest() override {
    for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      for (const REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
        HKEY software = nullptr;
        if (RegOpenKeyExW(root, L"Software", 0, KEY_ALL_ACCESS | view, &software) != ERROR_SUCCESS) continue;
        RegDeleteTreeW(software, sub_key_.c_str());
        RegCloseKey(software);
      }
    }
  }

  // Writes `text` as the value `name` of the test's key under `root`, in
  // the given view of the registry.
  void Write(HKEY root, const wchar_t* name, DWORD type, const std::wstring& text, REGSAM view = KEY_WOW64_64KEY) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, (L"Software\\" + sub_key_).c_str(), 0, nullptr, 0, KEY_WRITE | view,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const auto bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()), bytes), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  void Write(const wchar_t* name, DWORD type, const std::wstring& text) {
    Write(HKEY_CURRENT_USER, name, type, text);
  }

  std::optional<std::string> Read(const wchar_t* name, const wchar_t* root = L"HKEY_CURRENT_USER") const {
    return ReadRegistryText(std::wstring(root) + L"\\Software\\" + sub_key_, name);
  }

  // A key of this test process's own: the tests run side by side.
  const std::wstring sub_key_;
};

TEST_F(RegistryTest, TextValuesOnlyAndWithinTheBuffer) {
  // 2047 characters and the terminating null fill the 4096-byte buffer.
  const std::wstring longest(2047, L'x');
  Write(L"Plain", REG_SZ, L"C:\\Program Files\\Vintrel");
  Write(L"Expandable", REG_EXPAND_SZ, L"%ProgramFiles%\\Vintrel");
  Write(L"Longest", REG_SZ, longest);
  Write(L"TooLong", REG_SZ, longest + L"x");
  // Under HKEY_LOCAL_MACHINE\Software the two views differ.
  Write(HKEY_LOCAL_MACHINE, L"SixtyFourBit", REG_SZ, L"C:\\x64");
  Write(HKEY_LOCAL_MACHINE, L"ThirtyTwoBitOnly", REG_SZ, L"C:\\x86", KEY_WOW64_32KEY);

  EXPECT_EQ(Read(L"Plain"), std::optional<std::string>("C:\\Program Files\\Vintrel"));
  EXPECT_EQ(Read(L"plain"), std::optional<std::string>("C:\\Program Files\\Vintrel")) << "names ignore case";
  EXPECT_EQ(Read(L"Expandable"), std::nullopt);
  EXPECT_EQ(Read(L"Longest"), std::optional<std::string>(std::string(2047, 'x')));
  EXPECT_EQ(Read(L"TooLong"), std::nullopt);
  EXPECT_EQ(Read(L"Missing"), std::nullopt);
  EXPECT_EQ(Read(L"SixtyFourBit", L"HKEY_LOCAL_MACHINE"), std::optional<std::string>("C:\\x64"));
  // The 64-bit view first, then the 32-bit one, where 32-bit installers
  // write.
  EXPECT_EQ(Read(L"ThirtyTwoBitOnly", L"HKEY_LOCAL_MACHINE"), std::optional<std::string>("C:\\x86"));
  Write(HKEY_LOCAL_MACHINE, L"SixtyFourBit", REG_SZ, L"C:\\x86", KEY_WOW64_32KEY);
  EXPECT_EQ(Read(L"SixtyFourBit", L"HKEY_LOCAL_MACHINE"), std::optional<std::string>("C:\\x64"));
}

TEST_F(RegistryTest, TheFinderReadsTheVersionOfTheFileInTheNamedFolder) {
  TempDir dir;
  WriteFile(dir / "bin/product.exe", BuildPe(PeResource::Version, 0x00020001, 0x00030004, true));
  Write(L"InstallDir", REG_SZ, dir.Path().wstring());
  RegKeyVersionFinder finder(L"HKEY_CURRENT_USER\\Software\\" + sub_key_ + L"\\InstallDir", L"product.exe", L"bin");
  std::string version;
  bool found = false;
  EXPECT_TRUE(finder.FindVersion(version, found));
  EXPECT_TRUE(found);
  EXPECT_EQ(version, "2.1.3.4");
}

}  // namespace
}  // namespace Vintrel::Engine
