// "Content-Range" and "Content-Disposition" values as a server may send them,
// and URLs as a description or a redirect may give them.
#include <string>

#include "download/HttpHeaderText.h"

using namespace Vintrel::UpdateManager;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string value(reinterpret_cast<const char*>(data), size);
  ContentRangeTotal(value);
  ContentRangeOf(value);
  ExtensionFromContentDisposition(value);
  ExtensionOfLastSegment(value);
  RequestTarget(value);
  return 0;
}
