// "Content-Range" and "Content-Disposition" values as a server may send them.
#include <string>

#include "download/HttpHeaderText.h"

using namespace Vintrel::UpdateManager;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string value(reinterpret_cast<const char*>(data), size);
  ContentRangeTotal(value);
  ExtensionFromContentDisposition(value);
  ExtensionOfLastSegment(value);
  return 0;
}
