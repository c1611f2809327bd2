// Zip archives unpacked into a folder; nothing may land outside it.
#include <boost/filesystem/operations.hpp>

#include "FuzzSupport.h"
#include "install/ZipUnpack.h"

namespace fs = boost::filesystem;
using namespace Vintrel::Engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = (Fuzzing::SilenceLog(), true);
  (void)quiet;
  const fs::path root = Fuzzing::ScratchFolder() / "zip";
  const fs::path archive = root / "archive.zip";
  const fs::path destination = root / "out" / "dest";
  fs::remove_all(root);
  fs::create_directories(destination);
  Fuzzing::WriteBytes(archive, data, size);
  UnpackZip(archive, destination);
  // Beside the destination only the archive and the destination's parent
  // may exist, and the parent holds only the destination.
  for (fs::directory_iterator it(root), end; it != end; ++it) {
    if (it->path() != archive && it->path() != destination.parent_path()) __builtin_trap();
  }
  for (fs::directory_iterator it(destination.parent_path()), end; it != end; ++it) {
    if (it->path() != destination) __builtin_trap();
  }
  if (fs::exists(Fuzzing::ScratchFolder() / "escaped")) __builtin_trap();
  return 0;
}
