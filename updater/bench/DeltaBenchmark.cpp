// Deltas on real pairs of consecutive releases: for each pair, the size of
// the patch the release tool makes (zstd level 19, the old file as its
// reference) as a share of the new file, and the time and peak memory to
// make and to apply it, side by side with bsdiff/bspatch and xdelta3 on the
// same pair; then a whole headless update of the first pair through the
// real updater, through the delta against the full download: bytes moved
// and time.
//   delta_benchmark LABEL OLD NEW [LABEL OLD NEW]...
// Figures for the report come from the first pair (a native executable).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "download/DeltaPatch.h"
#include "support/ChildProcess.h"
#include "support/ReleaseReply.h"
#include "support/Sha256.h"
#include "support/TempDir.h"
#include "support/TestServer.h"

namespace fs = boost::filesystem;
namespace um = Vintrel::Engine;
using um::Testing::ChildProcess;
using um::Testing::ReadFile;
using um::Testing::WriteFile;

namespace {

struct Measured {
  bool ok = false;
  double seconds = 0;
  double peak_mib = 0;
};

// Runs `work` in a child process: how long it took and the most memory the
// child held at once.
Measured InChild(const std::function<bool()>& work) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) _exit(work() ? 0 : 1);
  int status = 0;
  rusage usage{};
  Measured measured;
  if (child < 0 || wait4(child, &status, 0, &usage) != child) return measured;
  measured.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  measured.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  // ru_maxrss is in KiB on Linux.
  measured.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024;
  return measured;
}

Measured Program(const std::vector<std::string>& argv, const std::string& output) {
  const auto start = std::chrono::steady_clock::now();
  ChildProcess process(argv, {}, output);
  const auto code = process.Wait(std::chrono::minutes(30));
  Measured measured;
  measured.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  measured.ok = code == 0;
  measured.peak_mib = static_cast<double>(process.PeakResidentKib().value_or(0)) / 1024;
  return measured;
}

double Mib(std::uintmax_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

void Row(const char* tool, std::uintmax_t patch, std::uintmax_t size, const Measured& make, const Measured& apply) {
  std::printf("  %-8s patch %9ju bytes %6.2f%%   make %7.3f s %7.1f MiB   apply %7.3f s %7.1f MiB%s\n", tool, patch,
              100.0 * static_cast<double>(patch) / static_cast<double>(size), make.seconds, make.peak_mib,
              apply.seconds, apply.peak_mib, make.ok && apply.ok ? "" : "   FAILED");
}

// The bytes a headless run moved, from its log's last "bytes moved" line.
std::uintmax_t BytesMoved(const std::string& log) {
  std::uintmax_t moved = 0;
  const std::regex line(R"((?:came whole|was rebuilt from the delta \S+): (\d+) bytes moved)");
  for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) moved = std::stoull((*it)[1]);
  return moved;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || (argc - 1) % 3 != 0) {
    std::fprintf(stderr, "usage: delta_benchmark LABEL OLD NEW [LABEL OLD NEW]...\n");
    return 2;
  }
  um::Testing::TempDir dir;
  const auto path = [&](const std::string& name) { return (dir.Path() / name).string(); };
  for (int i = 1; i + 2 < argc; i += 3) {
    const std::string label = argv[i];
    const fs::path old_file = argv[i + 1];
    const fs::path new_file = argv[i + 2];
    const auto size = fs::file_size(new_file);
    std::printf("%s: %s (%.1f MiB) -> %s (%.1f MiB)\n", label.c_str(), old_file.filename().string().c_str(),
                Mib(fs::file_size(old_file)), new_file.filename().string().c_str(), Mib(size));
    const std::string want = um::Testing::Sha256Hex(ReadFile(new_file.string()));

    const Measured make = InChild([&] { return !um::MakePatch(old_file, new_file, path("patch.zst"), 19); });
    fs::remove(path("rebuilt"));
    const Measured apply = InChild(
        [&] { return !um::ApplyPatch(old_file, path("patch.zst"), path("rebuilt"), static_cast<std::int64_t>(size)); });
    const bool exact = apply.ok && um::Testing::Sha256Hex(ReadFile(path("rebuilt"))) == want;
    const auto zstd_patch = fs::file_size(path("patch.zst"));
    // What the applier's own memory was: its peak less the pages of the
    // three mapped files, which count in the resident set too.
    const double heap = apply.peak_mib - Mib(fs::file_size(old_file) + zstd_patch + size);
    Row("zstd", zstd_patch, size, make, apply);
    std::printf("  zstd rebuilt the exact file: %s; applier's memory beyond the mapped files: %.1f MiB\n",
                exact ? "yes" : "NO", heap);

    const Measured bsdiff =
        Program({"/usr/bin/bsdiff", old_file.string(), new_file.string(), path("patch.bsdiff")}, path("bsdiff.out"));
    const Measured bspatch = Program(
        {"/usr/bin/bspatch", old_file.string(), path("rebuilt.bsdiff"), path("patch.bsdiff")}, path("bspatch.out"));
    const auto bsdiff_patch = fs::file_size(path("patch.bsdiff"));
    Row("bsdiff", bsdiff_patch, size, bsdiff, bspatch);
    const Measured xdelta = Program(
        {"/usr/bin/xdelta3", "-e", "-9", "-f", "-s", old_file.string(), new_file.string(), path("patch.xdelta")},
        path("xdelta.out"));
    const Measured xpatch =
        Program({"/usr/bin/xdelta3", "-d", "-f", "-s", old_file.string(), path("patch.xdelta"), path("rebuilt.xdelta")},
                path("xpatch.out"));
    Row("xdelta3", fs::file_size(path("patch.xdelta")), size, xdelta, xpatch);

    const std::string prefix = "delta_" + label + "_";
    std::printf("FIGURE %spatch_percent %.2f\n", prefix.c_str(),
                100.0 * static_cast<double>(zstd_patch) / static_cast<double>(size));
    std::printf("FIGURE %svs_bsdiff_size %.2f\n", prefix.c_str(),
                static_cast<double>(zstd_patch) / static_cast<double>(std::max<std::uintmax_t>(bsdiff_patch, 1)));
    std::printf("FIGURE %sbspatch_vs_apply_time %.2f\n", prefix.c_str(),
                bspatch.seconds / std::max(apply.seconds, 1e-6));
    std::printf("FIGURE %sapply_heap_mib %.1f\n", prefix.c_str(), std::max(heap, 0.0));
  }

  // A whole headless update of the first pair's new file, dressed as an
  // installer that ends at once, through its delta and then in full.
  const std::string script = "#!/bin/sh\nexit 0\n";
  const std::string old_installer = script + ReadFile(argv[2]);
  const std::string new_installer = script + ReadFile(argv[3]);
  WriteFile(path("old.sh"), old_installer);
  WriteFile(path("new.sh"), new_installer);
  if (um::MakePatch(path("old.sh"), path("new.sh"), path("setup.zst"), 19)) return 1;
  const std::string patch = ReadFile(path("setup.zst"));
  um::Testing::TestServer server;
  um::Testing::Release release = um::Testing::HonestRelease("BENCH", server.Url("/files/setup.sh"), new_installer);
  release.deltas = R"([{"from_sha256": ")" + um::Testing::Sha256Hex(old_installer) + R"(", "permalink": ")" +
                   server.Url("/files/setup.zst") + R"(", "size": ")" + std::to_string(patch.size()) +
                   R"(", "sha256": ")" + um::Testing::Sha256Hex(patch) + R"("}])";
  server.Route("/api/resources/soft/BENCH/linux/latest", um::Testing::Reply(200, um::Testing::ReleaseReply(release)));
  server.Route("/files/setup.sh", um::Testing::Reply(200, new_installer));
  server.Route("/files/setup.zst", um::Testing::Reply(200, patch));
  WriteFile(path("product"), "#!/bin/sh\nexit 0\n");
  fs::permissions(path("product"), fs::owner_all);
  std::map<std::string, std::uintmax_t> moved;
  std::map<std::string, double> took;
  for (const std::string route : {"delta", "full"}) {
    fs::remove_all(path("downloads"));
    fs::remove_all(path("state"));
    if (route == "delta") {
      fs::create_directories(path("downloads/Updater/BENCH"));
      WriteFile(path("downloads/Updater/BENCH/.delta-base"), old_installer);
      WriteFile(path("downloads/Updater/BENCH/.delta-base.sha256"), um::Testing::Sha256Hex(old_installer) + "\n");
    }
    const auto start = std::chrono::steady_clock::now();
    ChildProcess updater(
        {UPDATER_BINARY, "--product-sku", "BENCH", "--server", server.Url(""), "--headless", "--wait-pid", "0", "--",
         path("product")},
        {{"XDG_DOWNLOAD_DIR", path("downloads")}, {"XDG_STATE_HOME", path("state")}, {"UPDATER_LOG_LEVEL", "notice"}},
        path("updater.out"), path("updater.err"));
    const auto code = updater.Wait(std::chrono::minutes(10));
    took[route] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    moved[route] = BytesMoved(ReadFile(path("state/updater/updater.log")));
    if (code != 0 || moved[route] == 0) {
      std::fprintf(stderr, "the %s update failed:\n%s", route.c_str(),
                   ReadFile(path("state/updater/updater.log")).c_str());
      return 1;
    }
    std::printf("whole update through the %s: %ju bytes moved, %.3f s\n", route.c_str(), moved[route], took[route]);
  }
  std::printf("FIGURE delta_update_bytes_percent %.2f\n",
              100.0 * static_cast<double>(moved["delta"]) / static_cast<double>(moved["full"]));
  return 0;
}
