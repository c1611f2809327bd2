/*
 * Drains a download chunk by chunk into a stream; the shorter overloads build on the first.
 */
#include "support/HttpBody.h"

namespace Vintrel::Engine::Testing {

std::string ReadBody(HttpDownload& download, std::ostringstream& out) {
  // `out` may already hold earlier text, which the returned part must leave out.
  const std::size_t before = out.str().size();
  while (download.HasMoreData()) download.ReadChunk(out);
  return out.str().substr(before);
}

std::string ReadBody(HttpDownload& download) {
  std::ostringstream out;
  return ReadBody(download, out);
}

std::string Fetch(HttpDownload& download, const std::string& url) {
  download.Request(url, {});
  return ReadBody(download);
}

}  // namespace Vintrel::Engine::Testing
