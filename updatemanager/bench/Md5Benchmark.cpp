// Measures FileMd5 against md5sum on the same page-cached file, in one run.
//   md5_benchmark [FILE]   (default: a 1 GiB file made in the temporary folder)
#include <boost/filesystem.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/FileDigest.h"
#include "platform/Process.h"

namespace fs = boost::filesystem;
using Vintrel::Engine::FileMd5;

namespace {

constexpr std::uintmax_t kDefaultSize = 1ull << 30;
constexpr int kRounds = 3;

void MakeFile(const fs::path& path, std::uintmax_t size) {
  std::ofstream out(path.string(), std::ios::binary);
  std::vector<char> block(1 << 20);
  std::uint32_t state = 12345;
  for (std::uintmax_t written = 0; written < size; written += block.size()) {
    for (auto& byte : block) {
      state = state * 1664525u + 1013904223u;
      byte = static_cast<char>(state >> 24);
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
}

template <class Work>
double BestSeconds(Work work) {
  double best = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (took.count() < best) best = took.count();
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path file;
  bool made = false;
  if (argc > 1) {
    file = argv[1];
  } else {
    file = fs::temp_directory_path() / fs::unique_path("md5-bench-%%%%%%.bin");
    MakeFile(file, kDefaultSize);
    made = true;
  }
  const double mib = static_cast<double>(fs::file_size(file)) / (1024.0 * 1024.0);
  FileMd5(file);  // brings the file into the page cache

  const double ours = BestSeconds([&] { FileMd5(file); });
  const double theirs = BestSeconds([&] {
    Vintrel::Engine::Platform::SpawnAndWait("/usr/bin/md5sum", {file.string()});
  });
  std::printf("file:     %.0f MiB, best of %d\n", mib, kRounds);
  std::printf("FileMd5:  %.1f MiB/s\n", mib / ours);
  std::printf("md5sum:   %.1f MiB/s\n", mib / theirs);
  std::printf("ratio:    %.3f (FileMd5 / md5sum throughput)\n", theirs / ours);
  if (made) fs::remove(file);
  return 0;
}
