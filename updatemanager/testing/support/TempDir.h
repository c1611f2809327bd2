// A fresh folder for one test, removed with everything in it afterwards.
#pragma once

#include <boost/filesystem/path.hpp>
#include <string>

namespace Vintrel::Engine::Testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const boost::filesystem::path& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  boost::filesystem::path path_;
};

// Writes `content` to `path`, creating its folder.
void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);

}  // namespace Vintrel::Engine::Testing
