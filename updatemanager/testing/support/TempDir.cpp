/*
 * Makes a uniquely named folder under the system's temporary directory and deletes it with its
 * contents on destruction, beside helpers that write and read whole files as raw bytes.
 */
#include "support/TempDir.h"

#include <boost/filesystem.hpp>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace Vintrel::Engine::Testing {

namespace fs = boost::filesystem;

TempDir::TempDir() : path_(fs::temp_directory_path() / fs::unique_path("updater-test-%%%%-%%%%-%%%%")) {
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  boost::system::error_code ignored;
  fs::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
  if (!file) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened gives an empty string, not an exception.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

}  // namespace Vintrel::Engine::Testing
