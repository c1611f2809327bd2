// Measures HttpDownload against curl, over HTTP and HTTPS, from Debian's nginx
// on loopback in one run: throughput, as the median of pairs run side by side.
// The same file is also sent chunked, without a length, over HTTP. Then the
// time to a verified installer (a signed download with every check) against
// md5sum alone and against curl followed by md5sum and sha256sum, and its
// peak memory against curl's. Lines starting "FIGURE " are for scripts/bench.
//   download_benchmark [SIZE_MIB]            (default 1024)
//   download_benchmark --fetch URL FILE      (internal: one HttpDownload run)
//   download_benchmark --verify URL FILE MD5 SHA256 SIZE SIGNATURE KEY
//                                            (internal: one verified download)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "download/AppendFileStream.h"
#include "download/BackgroundDownloader.h"
#include "download/HttpDownload.h"
#include "download/SSLContextInitializer.h"
#include "foundation/FileDigest.h"
#include "support/Nginx.h"
#include "support/OpensslKey.h"
#include "support/TempDir.h"
#include "support/TestServer.h"
#include "support/TlsMaterial.h"

namespace fs = boost::filesystem;
namespace um = Vintrel::Engine;
namespace testing_support = Vintrel::Engine::Testing;

namespace {

constexpr int kPairs = 5;

int Fetch(const std::string& url, const std::string& path) {
  Poco::Vintrel::SSLContextInitializer tls;
  um::AppendFileStream out(path);
  um::HttpDownload download;
  download.Request(url, {});
  if (!download.ResponseOk()) return 2;
  while (download.HasMoreData()) {
    const auto [room, size] = out.Room(um::kChunkSize);
    if (room == nullptr) return 4;
    out.Commit(static_cast<std::size_t>(download.ReadInto(room, size)));
  }
  out.close();
  return download.State() == um::TransferState::Complete ? 0 : 3;
}

// One download through the BackgroundDownloader, checked by size, MD5 and
// the publisher's signature; 0 when it ends verified.
int Verify(char** argv) {
  Poco::Vintrel::SSLContextInitializer tls;
  const auto key = um::DecodePublicKey(argv[8]);
  if (!key) return 2;
  const std::int64_t size = std::stoll(argv[6]);
  const um::DownloadRequest request{argv[2], argv[3], argv[4], size, 0,
                                    std::make_shared<const std::vector<um::TrustedKey>>(1, *key),
                                    um::ReleaseClaim{"SKU", "2.0", size, argv[5], argv[7], std::nullopt}};
  um::BackgroundDownloader downloader;
  downloader.Start(request);
  while (downloader.GetState() == um::DownloadState::Idle || downloader.GetState() == um::DownloadState::Downloading) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return downloader.GetState() == um::DownloadState::Verified ? 0 : 3;
}

struct Run {
  double seconds;
  long peak_kib;
};

Run Measure(const std::vector<std::string>& command, const std::string& output) {
  fs::remove(output);
  std::vector<char*> argv;
  for (const auto& part : command) argv.push_back(const_cast<char*>(part.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "failed: %s\n", command[0].c_str());
  return {took.count(), usage.ru_maxrss};
}

// Runs `ours` and `theirs` one right after the other, kPairs times, so that
// both meet the same moment of a noisy machine.
struct Pairs {
  std::vector<Run> ours;
  std::vector<Run> theirs;

  // The median over the pairs of theirs' time over ours: above 1, ours is
  // faster.
  double MedianSpeedRatio() const {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.size(); ++i) ratios.push_back(theirs[i].seconds / ours[i].seconds);
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() / 2];
  }
  static double Median(std::vector<Run> runs) {
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
    return runs[runs.size() / 2].seconds;
  }
  static long Peak(const std::vector<Run>& runs) {
    long peak = 0;
    for (const Run& run : runs) peak = std::max(peak, run.peak_kib);
    return peak;
  }
};

Pairs MeasurePairs(const std::vector<std::string>& ours, const std::vector<std::string>& theirs,
                   const std::string& output) {
  Pairs pairs;
  for (int pair = 0; pair < kPairs; ++pair) {
    pairs.ours.push_back(Measure(ours, output));
    pairs.theirs.push_back(Measure(theirs, output));
  }
  return pairs;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--fetch") return Fetch(argv[2], argv[3]);
  if (argc == 9 && std::string(argv[1]) == "--verify") return Verify(argv);

  const std::uintmax_t mib = argc > 1 ? std::stoull(argv[1]) : 1024;
  testing_support::TempDir dir;
  const std::string source = dir / "source.bin";
  {
    std::ofstream out(source, std::ios::binary);
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7919 >> 3);
    for (std::uintmax_t i = 0; i < mib; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  testing_support::TestCa ca(dir.Path().string(), "Benchmark CA");
  setenv("SSL_CERT_FILE", ca.CertificateFile().c_str(), 1);
  // nginx serves the file for the comparisons with curl, as a release is
  // served; the chunked comparison, which nginx does not make for a static
  // file, is between two answers of the test server.
  fs::create_directories(dir / "www");
  fs::create_hard_link(source, dir / "www/file.bin");
  const auto tls = ca.IssueServerCertificate("127.0.0.1");
  testing_support::Nginx nginx(dir / "nginx", dir / "www", tls);
  const std::string http_url = "http://127.0.0.1:" + std::to_string(nginx.HttpPort()) + "/file.bin";
  const std::string https_url = "https://127.0.0.1:" + std::to_string(nginx.Port()) + "/file.bin";
  testing_support::TestServer http;
  testing_support::Reply reply;
  reply.body_file = source;
  reply.write_size = 1 << 16;
  http.Route("/file.bin", reply);
  reply.chunked = true;
  http.Route("/chunked.bin", reply);

  const std::string self = fs::canonical("/proc/self/exe").string();
  const std::string output = dir / "download.bin";
  std::printf("median of %d pairs, each run side by side with its yardstick\n", kPairs);
  for (const std::string& url : {http_url, https_url}) {
    const char* scheme = url == http_url ? "http" : "https";
    const Pairs pairs =
        MeasurePairs({self, "--fetch", url, output},
                     {"/usr/bin/curl", "-s", "--cacert", ca.CertificateFile(), "-o", output, url}, output);
    const double ratio = pairs.MedianSpeedRatio();
    std::printf("%-6s HttpDownload %.1f MiB/s, curl %.1f MiB/s (medians); ratio %.3f (throughput against curl)\n",
                scheme, mib / Pairs::Median(pairs.ours), mib / Pairs::Median(pairs.theirs), ratio);
    std::printf("FIGURE %s_vs_curl %.3f\n", scheme, ratio);
  }
  const Pairs chunked = MeasurePairs({self, "--fetch", http.Url("/chunked.bin"), output},
                                     {self, "--fetch", http.Url("/file.bin"), output}, output);
  std::printf("http   chunked %.1f MiB/s, with a length %.1f MiB/s; ratio %.3f\n", mib / Pairs::Median(chunked.ours),
              mib / Pairs::Median(chunked.theirs), chunked.MedianSpeedRatio());
  std::printf("FIGURE chunked_vs_length %.3f\n", chunked.MedianSpeedRatio());

  // Time to a verified installer: the downloader (MD5 and SHA-256 computed
  // beside the transfer, then the size, MD5 and signature checks) against
  // md5sum alone on the source file, which is in the page cache: the
  // slowest single stage a verified download cannot go below. Then against
  // curl followed by md5sum and sha256sum, each in a process of its own.
  const std::string& url = http_url;
  const std::string size = std::to_string(fs::file_size(source));
  um::FileDigests digests;
  um::AddFile(source, digests);
  const testing_support::OpensslKey publisher(dir.Path().string(), "publisher");
  const std::string signature =
      publisher.Sign(um::ReleaseClaim{"SKU", "2.0", std::stoll(size), digests.Sha256Hex(), "", std::nullopt});
  const std::vector<std::string> verify{
      self, "--verify", url, output, digests.Md5Hex(), digests.Sha256Hex(), size, signature, publisher.PublicBase64()};
  const Pairs against_md5sum = MeasurePairs(verify, {"/bin/sh", "-c", "md5sum '" + source + "' >/dev/null"}, output);
  const Pairs against_triple = MeasurePairs(verify,
                                            {"/bin/sh", "-c",
                                             "curl -s -o '" + output + "' '" + url + "' && md5sum '" + output +
                                                 "' >/dev/null && sha256sum '" + output + "' >/dev/null"},
                                            output);
  const double over_md5sum = 1 / against_md5sum.MedianSpeedRatio();
  const double over_triple = 1 / against_triple.MedianSpeedRatio();
  std::printf(
      "verified download %.2f s; md5sum alone %.2f s, ratio %.3f; curl -o && md5sum && sha256sum %.2f s, "
      "ratio %.3f (time, lower is better)\n",
      Pairs::Median(against_md5sum.ours), Pairs::Median(against_md5sum.theirs), over_md5sum,
      Pairs::Median(against_triple.theirs), over_triple);
  std::printf("FIGURE verified_vs_md5sum %.3f\n", over_md5sum);
  std::printf("FIGURE verified_vs_curl_md5sum_sha256sum %.3f\n", over_triple);

  // Peak memory: the verified download, its queue and buffers counted,
  // against curl's over HTTP.
  const Pairs memory = MeasurePairs(verify, {"/usr/bin/curl", "-s", "-o", output, url}, output);
  const long ours = Pairs::Peak(memory.ours);
  const long curl = Pairs::Peak(memory.theirs);
  std::printf("peak KiB: verified download %ld, curl %ld (difference %ld)\n", ours, curl, ours - curl);
  std::printf("FIGURE memory_over_curl_mib %.2f\n", static_cast<double>(ours - curl) / 1024.0);
  return 0;
}
