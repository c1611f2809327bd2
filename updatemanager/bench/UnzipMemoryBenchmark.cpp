// Measures the peak memory of unpacking an archive of many small entries
// (70,000 by default, so it needs a zip64 end record): the unpack runs in a
// child process whose peak resident set the kernel reports. The target is
// under 64 MiB for any archive the layout check accepts.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "install/ZipUnpack.h"
#include "support/TempDir.h"
#include "support/ZipBuilder.h"

namespace um = Vintrel::Engine;
namespace fs = boost::filesystem;

int main(int argc, char** argv) {
  const long entries = argc > 1 ? std::atol(argv[1]) : 70000;
  um::Testing::TempDir dir;
  const fs::path archive = dir.Path() / "many.zip";
  {
    um::Testing::ZipBuilder zip;
    for (long i = 0; i < entries; ++i) zip.Add("app/d" + std::to_string(i % 100) + "/f" + std::to_string(i), "x");
    um::Testing::WriteFile(archive.string(), zip.Bytes());
  }
  std::printf("archive: %ld entries, %.1f MiB\n", entries, static_cast<double>(fs::file_size(archive)) / (1 << 20));

  const pid_t child = fork();
  if (child == 0) _exit(um::UnpackZip(archive, dir.Path() / "install") ? 0 : 1);
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child) return 2;
  std::printf("unpacked: %s\n", WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "yes" : "no");
  std::size_t files = 0;
  for (fs::recursive_directory_iterator it(dir.Path() / "install"), end; it != end; ++it) {
    if (fs::is_regular_file(it->path())) ++files;
  }
  std::printf("files written: %zu\n", files);
  // ru_maxrss is in KiB on Linux.
  std::printf("peak resident set of the unpack: %.1f MiB (target: under 64 MiB)\n",
              static_cast<double>(usage.ru_maxrss) / 1024);
  return 0;
}
