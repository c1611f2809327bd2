// Measures HttpDownload against curl, over HTTP and HTTPS, on one loopback
// server in one run: throughput and the downloading process's peak memory.
// The same file is also sent chunked, without a length, over HTTP. Then the
// time to a verified installer: a signed download with every check against
// curl followed by md5sum and sha256sum.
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
#include "support/OpensslKey.h"
#include "support/TempDir.h"
#include "support/TestServer.h"
#include "support/TlsMaterial.h"

namespace fs = boost::filesystem;
namespace um = Vintrel::UpdateManager;
namespace testing_support = Vintrel::UpdateManager::Testing;

namespace {

constexpr int kRounds = 3;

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

Run Best(const std::vector<std::string>& command, const std::string& output) {
  Run best{1e9, 0};
  for (int round = 0; round < kRounds; ++round) {
    const Run run = Measure(command, output);
    if (run.seconds < best.seconds) best = run;
  }
  return best;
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
  testing_support::TestServer http;
  testing_support::TestServer https(ca.IssueServerCertificate("127.0.0.1"));
  testing_support::Reply reply;
  reply.body_file = source;
  reply.write_size = 1 << 16;
  http.Route("/file.bin", reply);
  https.Route("/file.bin", reply);
  reply.chunked = true;
  http.Route("/chunked.bin", reply);

  const std::string self = fs::canonical("/proc/self/exe").string();
  const std::string output = dir / "download.bin";
  std::printf("%-6s %-12s %10s %10s\n", "", "", "MiB/s", "peak KiB");
  for (auto* server : {&http, &https}) {
    const std::string url = server->Url("/file.bin");
    const Run ours = Best({self, "--fetch", url, output}, output);
    const bool complete = fs::file_size(output) == fs::file_size(source);
    const Run curl = Best({"/usr/bin/curl", "-s", "--cacert", ca.CertificateFile(), "-o", output, url}, output);
    const char* scheme = server == &http ? "http" : "https";
    std::printf("%-6s %-12s %10.1f %10ld%s\n", scheme, "HttpDownload", mib / ours.seconds, ours.peak_kib,
                complete ? "" : "  (incomplete!)");
    std::printf("%-6s %-12s %10.1f %10ld\n", scheme, "curl", mib / curl.seconds, curl.peak_kib);
    std::printf("%-6s ratio %.3f (HttpDownload / curl throughput)\n", scheme, curl.seconds / ours.seconds);
    if (server != &http) continue;
    const Run chunked = Best({self, "--fetch", http.Url("/chunked.bin"), output}, output);
    const bool whole = fs::file_size(output) == fs::file_size(source);
    std::printf("%-6s %-12s %10.1f %10ld%s\n", "http", "chunked", mib / chunked.seconds, chunked.peak_kib,
                whole ? "" : "  (incomplete!)");
    std::printf("%-6s ratio %.3f (chunked / with a length throughput)\n", "http", ours.seconds / chunked.seconds);
  }

  // Time to a verified installer: the downloader (MD5 and SHA-256 computed
  // as the bytes arrive, then the size, MD5 and signature checks) against
  // curl followed by md5sum and sha256sum, each in a process of its own.
  const std::string url = http.Url("/file.bin");
  const std::string size = std::to_string(fs::file_size(source));
  um::FileDigests digests;
  um::AddFile(source, digests);
  const testing_support::OpensslKey publisher(dir.Path().string(), "publisher");
  const std::string signature =
      publisher.Sign(um::ReleaseClaim{"SKU", "2.0", std::stoll(size), digests.Sha256Hex(), "", std::nullopt});
  const Run verified = Best({self, "--verify", url, output, digests.Md5Hex(), digests.Sha256Hex(), size, signature,
                             publisher.PublicBase64()},
                            output);
  const Run fetched = Best({self, "--fetch", url, output}, output);
  const Run triple = Best({"/bin/sh", "-c",
                           "curl -s -o '" + output + "' '" + url + "' && md5sum '" + output + "' >/dev/null && sha256sum '" +
                               output + "' >/dev/null"},
                          output);
  std::printf("verified download: BackgroundDownloader %.2f s, curl -o && md5sum && sha256sum %.2f s, "
              "ratio %.3f (time, lower is better)\n",
              verified.seconds, triple.seconds, verified.seconds / triple.seconds);
  std::printf("peak KiB: verified download %ld, transfer alone %ld (difference %ld)\n", verified.peak_kib,
              fetched.peak_kib, verified.peak_kib - fetched.peak_kib);
  return 0;
}
