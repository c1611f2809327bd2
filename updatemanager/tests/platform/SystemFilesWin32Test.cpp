// The portable PE reader against Windows' own answer on every program and
// library of the system folder: hundreds of real files this project did not
// write.
#include <gtest/gtest.h>
#include <windows.h>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem.hpp>

#include "platform/FileVersion.h"

namespace Vintrel::Engine {
namespace {

namespace fs = boost::filesystem;

std::string Text(const std::optional<Platform::FileVersionWords>& words) {
  if (!words) return "none";
  return std::to_string(words->most_significant >> 16) + "." + std::to_string(words->most_significant & 0xffff) + "." +
         std::to_string(words->least_significant >> 16) + "." + std::to_string(words->least_significant & 0xffff);
}

TEST(SystemFiles, ThePortableReaderAgreesWithWindowsOnEverySystemFile) {
  char folder[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryA(folder, MAX_PATH), 0u);
  int files = 0;
  int with_version = 0;
  for (fs::directory_iterator it(folder), end; it != end; ++it) {
    const std::string name = it->path().filename().string();
    if (!fs::is_regular_file(it->status()) ||
        !(boost::algorithm::iends_with(name, ".exe") || boost::algorithm::iends_with(name, ".dll"))) {
      continue;
    }
    ++files;
    const auto system = Platform::ReadFileVersion(it->path().string());
    with_version += system ? 1 : 0;
    EXPECT_EQ(Text(Platform::ReadPeFileVersion(it->path().string())), Text(system)) << name;
  }
  EXPECT_GT(files, 500);
  // Many of Wine's own libraries carry no version resource.
  EXPECT_GT(with_version, 100);
  std::cout << files << " files, " << with_version << " with a version resource\n";
}

}  // namespace
}  // namespace Vintrel::Engine
