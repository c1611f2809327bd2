// Reading a whole body through HttpDownload, as the tests of the transfer do.
#pragma once

#include <sstream>
#include <string>

#include "download/HttpDownload.h"

namespace Vintrel::Engine::Testing {

// Reads the rest of the body into `out`; the part this call appended.
std::string ReadBody(HttpDownload& download, std::ostringstream& out);
std::string ReadBody(HttpDownload& download);

// Requests `url` and reads its whole body.
std::string Fetch(HttpDownload& download, const std::string& url);

}  // namespace Vintrel::Engine::Testing
