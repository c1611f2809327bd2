// A whole signed update through the real program: a signed release of
// SIZE_MIB MiB (512 by default) published by updater-release on Debian's
// nginx over HTTPS, headless, from the updater's start to the relaunched
// product's end, against md5sum alone over the same file and against curl -o
// followed by md5sum and sha256sum: the median of 5 pairs run side by side.
//   signed_update_benchmark [SIZE_MIB]
#include <algorithm>
#include <boost/filesystem.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/Nginx.h"
#include "support/TempDir.h"
#include "support/TlsMaterial.h"

namespace fs = boost::filesystem;
using Vintrel::Engine::Testing::ChildProcess;
using Vintrel::Engine::Testing::ReadFile;
using Vintrel::Engine::Testing::TempDir;
using Vintrel::Engine::Testing::TestCa;
using Vintrel::Engine::Testing::WriteFile;

namespace {

constexpr int kPairs = 5;

// Seconds until the program ends, or a negative number when it fails.
double Time(const std::vector<std::string>& argv, const std::map<std::string, std::optional<std::string>>& environment,
            const std::string& output) {
  const auto start = std::chrono::steady_clock::now();
  ChildProcess process(argv, environment, output);
  const auto code = process.Wait(std::chrono::minutes(10));
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return code == 0 ? took.count() : -1.0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uintmax_t mib = argc > 1 ? std::stoull(argv[1]) : 512;
  TempDir dir;
  const auto path = [&](const std::string& name) { return (dir.Path() / name).string(); };

  // The installer: a script that ends at once, padded to the size.
  {
    std::ofstream out(path("setup.sh"), std::ios::binary);
    out << "#!/bin/sh\nexit 0\n";
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7919 >> 3);
    for (std::uintmax_t i = 0; i < mib; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  // The product notes that it was started again.
  WriteFile(path("product"), "#!/bin/sh\ntouch \"$0.ran\"\n");
  fs::permissions(path("product"), fs::owner_all);

  TestCa ca(dir.Path().string(), "Benchmark CA");
  Vintrel::Engine::Testing::Nginx nginx(path("nginx"), path("www"), ca.IssueServerCertificate("127.0.0.1"));
  const std::string server = "https://127.0.0.1:" + std::to_string(nginx.Port());
  const double keygen = Time({UPDATER_RELEASE_BINARY, "keygen", path("publisher.pem")}, {}, path("public-key"));
  const double publish = Time({UPDATER_RELEASE_BINARY, "static", "--key", path("publisher.pem"), "--sku", "BENCH",
                               "--version", "2.0", "--name", "Bench", "--link", "https://example.com", "--base-url",
                               server, "--out", path("www"), path("setup.sh")},
                              {}, path("static.out"));
  if (keygen < 0 || publish < 0) {
    std::fprintf(stderr, "updater-release failed\n");
    return 1;
  }
  fs::create_directories(path("bin"));
  fs::copy_file(UPDATER_BINARY, path("bin/updater"));
  WriteFile(path("bin/trusted-keys"), ReadFile(path("public-key")));

  // Side by side, pair after pair: the update, md5sum alone over the
  // installer (in the page cache), and curl followed by md5sum and
  // sha256sum.
  std::vector<double> over_md5sum;
  std::vector<double> over_triple;
  const std::string file = path("curl.bin");
  for (int pair = 0; pair < kPairs; ++pair) {
    fs::remove_all(path("downloads"));
    fs::remove_all(path("state"));
    fs::remove(path("product.ran"));
    const double updater =
        Time({path("bin/updater"), "--product-sku", "BENCH", "--server", server, "--headless", "--wait-pid", "0", "--",
              path("product")},
             {{"XDG_DOWNLOAD_DIR", path("downloads")},
              {"XDG_STATE_HOME", path("state")},
              {"SSL_CERT_FILE", ca.CertificateFile()}},
             path("updater.out"));
    if (updater < 0 || !fs::exists(path("product.ran"))) {
      const std::string log = ReadFile(path("state/updater/updater.log"));
      std::fprintf(stderr, "the update did not end in a relaunch:\n%s", log.c_str());
      return 1;
    }
    const double md5sum = Time({"/bin/sh", "-c", "md5sum '" + path("setup.sh") + "' >/dev/null"}, {}, path("md5.out"));
    fs::remove(file);
    const double triple =
        Time({"/bin/sh", "-c",
              "curl -s --cacert '" + ca.CertificateFile() + "' -o '" + file + "' '" + server +
                  "/files/setup.sh' && md5sum '" + file + "' >/dev/null && sha256sum '" + file + "' >/dev/null"},
             {}, path("curl.out"));
    if (md5sum < 0 || triple < 0) {
      std::fprintf(stderr, "md5sum or curl failed\n");
      return 1;
    }
    std::printf("pair %d: updater %.2f s, md5sum %.2f s, curl -o && md5sum && sha256sum %.2f s\n", pair + 1, updater,
                md5sum, triple);
    over_md5sum.push_back(updater / md5sum);
    over_triple.push_back(updater / triple);
  }
  std::sort(over_md5sum.begin(), over_md5sum.end());
  std::sort(over_triple.begin(), over_triple.end());
  const double md5sum_ratio = over_md5sum[over_md5sum.size() / 2];
  const double triple_ratio = over_triple[over_triple.size() / 2];
  std::printf(
      "signed update of %ju MiB through nginx, headless, start to relaunch, medians of %d pairs: "
      "%.3f of md5sum alone, %.3f of curl -o && md5sum && sha256sum (time, lower is better)\n",
      mib, kPairs, md5sum_ratio, triple_ratio);
  std::printf("FIGURE update_vs_md5sum %.3f\n", md5sum_ratio);
  std::printf("FIGURE update_vs_curl_md5sum_sha256sum %.3f\n", triple_ratio);
  return 0;
}
