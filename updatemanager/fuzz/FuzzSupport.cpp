#include "FuzzSupport.h"

#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <fstream>

#include "log/Log.h"
#include "log/LogLevel.h"

namespace Vintrel::Engine::Fuzzing {

namespace {

// Removed when the run ends normally; after a crash it stays for a look.
struct Scratch {
  Scratch() : path(boost::filesystem::temp_directory_path() / ("updater-fuzz-" + std::to_string(getpid()))) {
    boost::filesystem::create_directories(path);
  }
  ~Scratch() {
    boost::system::error_code ignored;
    boost::filesystem::remove_all(path, ignored);
  }
  const boost::filesystem::path path;
};

}  // namespace

const boost::filesystem::path& ScratchFolder() {
  static const Scratch scratch;
  return scratch.path;
}

void SilenceLog() {
  for (const char* category : {kCategoryUpdateManager, kCategoryDescription, kCategoryDownload, kCategoryInstall,
                               kCategoryWeb, kCategoryTiming, kCategoryExternal, kCategoryInit}) {
    CLog::GetInstance()->SetThreshold(category, kLogAssert + 1);
  }
}

void KeepStateInScratch() { setenv("XDG_STATE_HOME", ScratchFolder().c_str(), 1); }

void WriteBytes(const boost::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path.string(), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace Vintrel::Engine::Fuzzing
