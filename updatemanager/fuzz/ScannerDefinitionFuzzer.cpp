// Scanner definition files, loaded as the update manager loads them.
#include "FuzzSupport.h"
#include "log/Exception.h"
#include "scanner/Scanner.h"

using namespace Vintrel::Engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = (Fuzzing::SilenceLog(), true);
  (void)quiet;
  const auto file = Fuzzing::ScratchFolder() / "definition.json";
  Fuzzing::WriteBytes(file, data, size);
  try {
    Scanner scanner("", "linux");
    scanner.Load(file);
  } catch (const CException&) {
    // A product naming an unknown macro: refused by design.
  }
  return 0;
}
