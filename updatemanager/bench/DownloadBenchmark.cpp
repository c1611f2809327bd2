// Measures HttpDownload against curl, over HTTP and HTTPS, on one loopback
// server in one run: throughput and the downloading process's peak memory.
// The same file is also sent chunked, without a length, over HTTP.
//   download_benchmark [SIZE_MIB]            (default 1024)
//   download_benchmark --fetch URL FILE      (internal: one HttpDownload run)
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
#include "install/FileDigest.h"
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
  while (download.HasMoreData()) download.ReadChunk(out);
  out.close();
  return download.State() == um::TransferState::Complete ? 0 : 3;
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

  // Time to a verified installer: the downloader (transfer, then size and
  // MD5 check) against curl followed by md5sum.
  const std::string url = http.Url("/file.bin");
  um::DownloadRequest request{url, output, um::FileMd5(source), static_cast<std::int64_t>(fs::file_size(source)), 0,
                              nullptr, {}};
  double verified = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    fs::remove(output);
    um::BackgroundDownloader downloader;
    const auto start = std::chrono::steady_clock::now();
    downloader.Start(request);
    while (downloader.GetState() == um::DownloadState::Idle || downloader.GetState() == um::DownloadState::Downloading) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (downloader.GetState() != um::DownloadState::Verified) std::fprintf(stderr, "download not verified\n");
    verified = std::min(verified, took.count());
  }
  const Run pair = Best({"/bin/sh", "-c", "curl -s -o '" + output + "' '" + url + "' && md5sum '" + output + "' >/dev/null"},
                        output);
  std::printf("verified download: BackgroundDownloader %.2f s, curl -o && md5sum %.2f s, ratio %.3f (time, lower is better)\n",
              verified, pair.seconds, verified / pair.seconds);
  return 0;
}
