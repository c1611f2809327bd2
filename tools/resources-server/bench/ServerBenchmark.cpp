// The reference server under load: wrk with 100 kept-alive connections asks
// for one product's reply, over HTTPS, from the resources server and from
// Debian's nginx serving the same reply as a file, in alternating pairs of
// 5 seconds each. Prints the requests per second of both, their ratio per
// pair and the median, and the socket errors and non-2xx answers wrk saw.
//   server_benchmark [PAIRS]   (5 by default)
#include <algorithm>
#include <boost/filesystem.hpp>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/Nginx.h"
#include "support/ResourcesServerProcess.h"
#include "support/TempDir.h"
#include "support/TlsMaterial.h"

namespace fs = boost::filesystem;
using Vintrel::Engine::Testing::ChildProcess;
using Vintrel::Engine::Testing::ReadFile;
using Vintrel::Engine::Testing::ResourcesServerProcess;
using Vintrel::Engine::Testing::TempDir;
using Vintrel::Engine::Testing::TestCa;
using Vintrel::Engine::Testing::WriteFile;

namespace {

// Used for both servers: nginx finds the reply as a file under the same path, so the two URLs
// differ in nothing but the port.
constexpr char kReplyPath[] = "/api/resources/soft/BENCH/linux/latest";

// What one run of wrk measured. The rate stays 0 when its output holds none.
struct Load {
  double requests_per_second = 0;
  // Socket errors (connect, read, write, time-out) and non-2xx answers.
  long errors = 0;
};

// Adds up every capture group of every match: "connect 0, read 3, write 0, timeout 2" gives 5.
// Text without a match gives 0.
long Sum(const std::string& text, const std::regex& pattern) {
  long sum = 0;
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
    for (std::size_t group = 1; group < it->size(); ++group) sum += std::stol((*it)[group].str());
  }
  return sum;
}

// Runs wrk to its end with its output going to a file, then picks the figures out of that text.
Load Measure(const std::string& url, const std::string& output) {
  ChildProcess wrk({"/usr/bin/wrk", "-t2", "-c100", "-d5s", url}, {}, output);
  wrk.Wait(std::chrono::seconds(60));
  const std::string text = ReadFile(output);
  std::smatch match;
  Load load;
  if (std::regex_search(text, match, std::regex(R"(Requests/sec:\s+([0-9.]+))"))) {
    load.requests_per_second = std::stod(match[1].str());
  }
  // wrk prints these two lines only when there is something to count, so their absence rightly
  // adds 0.
  load.errors = Sum(text, std::regex(R"(connect (\d+), read (\d+), write (\d+), timeout (\d+))")) +
                Sum(text, std::regex(R"(Non-2xx or 3xx responses: (\d+))"));
  if (load.requests_per_second == 0) std::fprintf(stderr, "wrk gave no rate:\n%s", text.c_str());
  return load;
}

}  // namespace

// Exits with 1 when the server does not start, when its reply cannot be fetched or when no pair
// gave a ratio.
int main(int argc, char** argv) {
  const int pairs = argc > 1 ? std::stoi(argv[1]) : 5;
  TempDir dir;
  const auto path = [&](const std::string& name) { return (dir.Path() / name).string(); };
  fs::create_directories(path("root"));
  WriteFile(path("root/setup.bin"), std::string(1000, 'x'));
  // The SKU must be the id in kReplyPath, or both servers would be measured on an empty list.
  WriteFile(path("root/BENCH.json"),
            R"({"product_sku": "BENCH", "product_id": "1", "name": "Bench", "version": "2.0", )"
            R"("resources_site_link": "https://example.com/", "installer": "setup.bin"})");
  TestCa ca(dir.Path().string(), "Benchmark CA");
  const auto tls = ca.IssueServerCertificate("127.0.0.1");
  // Port 0 lets the system pick a free one; Port() tells which it was.
  ResourcesServerProcess server(RESOURCES_SERVER_BINARY, {"--root", path("root"), "--listen", "127.0.0.1:0", "--cert",
                                                          tls.certificate, "--key", tls.key});
  if (!server.Port()) {
    std::fprintf(stderr, "the resources server did not start:\n%s", server.Errors().c_str());
    return 1;
  }
  const std::string ours = "https://127.0.0.1:" + std::to_string(*server.Port()) + kReplyPath;
  // nginx serves the very reply the server gives.
  const std::string reply_file = path("www") + kReplyPath;
  // curl does not create missing folders for its -o file.
  fs::create_directories(fs::path(reply_file).parent_path());
  // With -f curl fails on an HTTP error, so that an error page does not end up as the file nginx
  // serves.
  ChildProcess curl({"/usr/bin/curl", "-sf", "--cacert", ca.CertificateFile(), "-o", reply_file, ours}, {},
                    path("curl.out"));
  if (curl.Wait() != 0) {
    std::fprintf(stderr, "the reply could not be fetched\n");
    return 1;
  }
  Vintrel::Engine::Testing::Nginx nginx(path("nginx"), path("www"), tls);
  const std::string theirs = "https://127.0.0.1:" + std::to_string(nginx.Port()) + kReplyPath;

  std::vector<double> ratios;
  long errors = 0;
  long nginx_errors = 0;
  for (int pair = 0; pair < pairs; ++pair) {
    // The two runs of a pair follow each other directly, so a slow change in the machine's load
    // weighs on both about equally and mostly cancels out in their ratio.
    const Load a = Measure(ours, path("wrk-ours.out"));
    const Load b = Measure(theirs, path("wrk-nginx.out"));
    errors += a.errors;
    nginx_errors += b.errors;
    // A pair in which nginx gave no rate has no ratio and is left out. A rate of 0 from the
    // resources server stays in, as ratio 0.
    if (b.requests_per_second > 0) ratios.push_back(a.requests_per_second / b.requests_per_second);
    std::printf("pair %d: resources-server %.0f req/s (%ld errors), nginx %.0f req/s (%ld errors)\n", pair + 1,
                a.requests_per_second, a.errors, b.requests_per_second, b.errors);
  }
  if (ratios.empty()) return 1;
  std::sort(ratios.begin(), ratios.end());
  // The middle one of an odd number, the upper of the two middle ones otherwise: index 2 for 5
  // ratios and for 4.
  const double median = ratios[ratios.size() / 2];
  std::printf("reply requests per second at 100 connections, resources-server / nginx: median %.3f\n", median);
  std::printf("FIGURE server_vs_nginx %.3f\n", median);
  std::printf("FIGURE server_errors %ld\n", errors);
  std::printf("errors seen by nginx's runs: %ld\n", nginx_errors);
  return 0;
}
