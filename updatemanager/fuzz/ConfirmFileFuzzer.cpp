// Confirm files beside a downloaded installer, read by ComputeStatus.
#include <boost/filesystem/operations.hpp>

#include "FuzzSupport.h"
#include "install/Installer.h"

using namespace Vintrel::Engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = (Fuzzing::SilenceLog(), true);
  (void)quiet;
  const auto installer_path = Fuzzing::ScratchFolder() / "setup.exe";
  static const bool installer_written = [&] {
    const std::uint8_t bytes[] = "MZ installer bytes";
    Fuzzing::WriteBytes(installer_path, bytes, sizeof bytes - 1);
    return true;
  }();
  (void)installer_written;
  Installer installer;
  installer.file = installer_path;
  Fuzzing::WriteBytes(installer.ConfirmPath(), data, size);
  installer.ComputeStatus("1.0", "2.0");
  return 0;
}
