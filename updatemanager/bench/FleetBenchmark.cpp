// Simulates a fleet of installations through the update library against
// Debian's nginx on loopback, serving a tree written by `updater-release
// static`, over plain HTTP:
// - the share of installations a 10% rollout reaches, each installation
//   with an install id of its own;
// - the requests and bytes of a fleet that fetches and verifies a 4 MiB
//   release, and how long it takes;
// - a busy server (503, Retry-After: 5) that turns away the first wave of the
//   fleet: the peak rate of the retries that follow against the first wave's;
// - a 10% rollout on the reference resources server of a release whose
//   installer fails for 30% of the installations, each reporting how its
//   install ended: how many installs were attempted before the server's
//   halt stopped the rollout, against the halt's N plus the reports in
//   flight.
// Bounded in count and time; lines starting "FIGURE " are for scripts/bench.
//   fleet_benchmark [CLIENTS [AT_ONCE [IDS]]]   (1000, 50 and 10000 by default)
#include <algorithm>
#include <atomic>
#include <boost/filesystem.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/UpdateEngine.h"
#include "description/Rollout.h"
#include "download/BusyWait.h"
#include "download/HttpDownload.h"
#include "download/HttpHeaderText.h"
#include "support/ChildProcess.h"
#include "support/Nginx.h"
#include "support/ResourcesServerProcess.h"
#include "support/TempDir.h"
#include "support/TlsMaterial.h"

namespace fs = boost::filesystem;
namespace um = Vintrel::Engine;
namespace support = Vintrel::Engine::Testing;

namespace {

constexpr char kSku[] = "FLEET-1";
constexpr std::size_t kInstallerBytes = 4u << 20;
constexpr std::size_t kMaxClients = 10000;
// No phase of the simulation may take longer.
constexpr auto kPhaseLimit = std::chrono::minutes(10);
// The window over which a rate is counted.
constexpr auto kRateWindow = std::chrono::milliseconds(100);

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

void Release(const fs::path& dir, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {UPDATER_RELEASE_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  support::ChildProcess tool(argv, {}, (dir / "release.out").string(), (dir / "release.err").string());
  if (tool.Wait() != 0) {
    std::fprintf(stderr, "updater-release failed: %s\n", support::ReadFile((dir / "release.err").string()).c_str());
    std::exit(1);
  }
}

// nginx's log lines: the request, the status, the body bytes and the time.
struct Logged {
  std::string target;
  int status = 0;
  std::uint64_t bytes = 0;
  double at = 0;
};

std::vector<Logged> AccessLog(const support::Nginx& nginx) {
  std::vector<Logged> lines;
  std::istringstream log(nginx.AccessLog());
  for (std::string line; std::getline(log, line);) {
    // "GET <target> HTTP/1.1 <status> <bytes> "<range>" <msec>"
    std::istringstream fields(line);
    Logged entry;
    std::string method;
    std::string version;
    std::string range;
    fields >> method >> entry.target >> version >> entry.status >> entry.bytes >> range >> entry.at;
    if (fields) lines.push_back(entry);
  }
  return lines;
}

// The most requests among `times` (sorted, in seconds) within any window,
// as a rate per second.
double PeakRate(const std::vector<double>& times) {
  const double window = std::chrono::duration<double>(kRateWindow).count();
  std::size_t most = 0;
  for (std::size_t first = 0, last = 0; last < times.size(); ++last) {
    while (times[last] - times[first] >= window) ++first;
    most = std::max(most, last - first + 1);
  }
  return static_cast<double>(most) / window;
}

// Runs `work` for every index from 0 to `count` on `threads` threads.
template <class Work>
void OnThreads(std::size_t count, std::size_t threads, Work work) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> pool;
  for (std::size_t t = 0; t < std::min(threads, count); ++t) {
    pool.emplace_back([&] {
      for (std::size_t i = next++; i < count; i = next++) work(i);
    });
  }
  for (auto& thread : pool) thread.join();
}

um::LocalProductInfo Installed() { return um::LocalProductInfo(um::ProductKey(kSku, "soft"), kSku, "1.0"); }

// The share, in percent, of `ids` installations (each with a state folder
// and so an install id of its own) to which the release is offered.
double OfferedShare(const fs::path& dir, const std::string& server, std::size_t ids) {
  std::size_t offered = 0;
  const auto started = Clock::now();
  for (std::size_t i = 0; i < ids && Clock::now() - started < kPhaseLimit; ++i) {
    const fs::path state = dir / "states" / std::to_string(i);
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    um::UpdateEngine manager("", server);
    manager.RegisterProduct(Installed());
    const um::ProductInfo* product = manager.FindProductInfo(Installed().key);
    if (product != nullptr && product->installer.status == um::ProductStatus::UpdateNeeded) ++offered;
    fs::remove_all(state);
  }
  return 100.0 * static_cast<double>(offered) / static_cast<double>(ids);
}

// Every client registers, downloads and verifies the release, `at_once` of
// them at a time; false if any fails.
bool FetchEverywhere(const fs::path& dir, const std::string& server, std::size_t clients, std::size_t at_once) {
  // Each client's Downloads folder is read from the environment when its
  // manager is made: all are made here, before any thread reads it.
  std::vector<std::unique_ptr<um::UpdateEngine>> managers;
  for (std::size_t i = 0; i < clients; ++i) {
    const fs::path downloads = dir / "clients" / std::to_string(i);
    fs::create_directories(downloads);
    setenv("XDG_DOWNLOAD_DIR", downloads.c_str(), 1);
    managers.push_back(std::make_unique<um::UpdateEngine>("", server));
  }
  std::atomic<std::size_t> failed{0};
  const auto deadline = Clock::now() + kPhaseLimit;
  OnThreads(clients, at_once, [&](std::size_t i) {
    um::UpdateEngine& manager = *managers[i];
    const um::ProductKey key = Installed().key;
    manager.RegisterProduct(Installed());
    if (!manager.LaunchDownload(key, um::Restart)) {
      ++failed;
      return;
    }
    for (;;) {
      manager.PollStatuses();
      const um::ProductStatus status = manager.GetProductInfo(key).installer.status;
      if (status == um::ProductStatus::InstallerAvailable) break;
      if (status == um::ProductStatus::DownloadError || status == um::ProductStatus::Error || Clock::now() > deadline) {
        ++failed;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Only `at_once` installers are on disk at any time.
    manager.CancelDownload(key);
  });
  return failed == 0;
}

// Every client asks at the same moment, is told to come back in 5 s, and
// does, after the library's wait for a busy server.
void BusyWave(const std::string& reply_url, std::size_t clients) {
  std::promise<void> go;
  const std::shared_future<void> started = go.get_future().share();
  std::vector<std::thread> fleet;
  for (std::size_t i = 0; i < clients; ++i) {
    fleet.emplace_back([&reply_url, started, i] {
      std::mt19937 random(static_cast<unsigned>(i) * 7919u + 1u);
      um::HttpDownload transfer;
      boost::property_tree::ptree reply;
      started.wait();
      if (transfer.GetJson(reply_url, reply) || !um::IsBusyStatus(transfer.Fault().status)) return;
      std::this_thread::sleep_for(
          um::BusyWait(transfer.Fault().retry_after, std::uniform_real_distribution<double>(0, 1)(random)));
      transfer.GetJson(reply_url, reply);
    });
  }
  go.set_value();
  for (auto& client : fleet) client.join();
}

// The halt's rule: N reports, more than 5% of them failed.
constexpr int kHaltAfter = 50;

struct HaltRun {
  std::size_t offered = 0;
  std::size_t attempted = 0;
  std::size_t most_in_flight = 0;
  std::size_t told_halted = 0;
};

// `clients` installations, `at_once` at a time, against a 10% rollout on
// the reference server: each asks for the reply; one the rollout reaches
// and that is not told of a halt installs (failing for 30% of them) and
// reports how that ended.
HaltRun HaltedRollout(const fs::path& dir, std::size_t clients, std::size_t at_once) {
  const fs::path release = dir / "halt-release";
  fs::create_directories(release);
  support::WriteFile((release / "fleet.run").string(), "#!/bin/sh\nexit 0\n");
  support::WriteFile((release / "fleet.json").string(),
                     std::string(R"({"product_sku": ")") + kSku + R"(", "name": "Fleet", "version": "2.0",)" +
                         R"( "rollout": "10", "resources_site_link": "https://example.com", "installer": "fleet.run"})");
  support::ResourcesServerProcess server(RESOURCES_SERVER_BINARY,
                                         {"--root", release.string(), "--listen", "127.0.0.1:0", "--halt-after",
                                          std::to_string(kHaltAfter), "--halt-above", "5"});
  HaltRun run;
  if (!server.Port()) {
    std::fprintf(stderr, "the resources server did not start: %s\n", server.Errors().c_str());
    return run;
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(*server.Port());
  std::atomic<std::size_t> offered{0};
  std::atomic<std::size_t> attempted{0};
  std::atomic<std::size_t> in_flight{0};
  std::atomic<std::size_t> most{0};
  std::atomic<std::size_t> halted{0};
  OnThreads(clients, at_once, [&](std::size_t i) {
    std::mt19937_64 random(i * 2654435761u + 17u);
    char id[33];
    std::snprintf(id, sizeof id, "%016llx%016llx", static_cast<unsigned long long>(random()),
                  static_cast<unsigned long long>(random()));
    if (!um::RolloutOffers(1000, um::RolloutBucket(id, kSku, "2.0"))) return;
    ++offered;
    um::HttpDownload transfer;
    boost::property_tree::ptree reply;
    if (!transfer.GetJson(base + "/api/resources/soft/" + kSku + "/linux/latest", reply)) return;
    const auto element = reply.get_child("resources").front().second;
    if (element.get<std::string>("rollout_halted", "") == "true") {
      ++halted;
      return;
    }
    ++attempted;
    const std::size_t now = ++in_flight;
    for (std::size_t seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    const bool failed = random() % 10 < 3;
    transfer.Post(base + element.get<std::string>("report_url"),
                  std::string(R"({"sku":")") + kSku + R"(","platform":"linux","from_version":"1.0",)" +
                      R"("to_version":"2.0","outcome":")" + (failed ? "failed" : "updated") +
                      R"(","failure":")" + (failed ? "install-failed" : "") + R"(","installer_exit_code":)" +
                      (failed ? "1" : "0") + R"(,"bytes":0,"delta":false,"seconds":1})",
                  "application/json");
    --in_flight;
  });
  run.offered = offered;
  run.attempted = attempted;
  run.most_in_flight = most;
  run.told_halted = halted;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t clients = std::min<std::size_t>(argc > 1 ? std::stoul(argv[1]) : 1000, kMaxClients);
  const std::size_t at_once = std::max<std::size_t>(argc > 2 ? std::stoul(argv[2]) : 50, 1);
  const std::size_t ids = std::min<std::size_t>(argc > 3 ? std::stoul(argv[3]) : 10000, 10 * kMaxClients);

  support::TempDir dir;
  // The log, and the first install ids, stay in the benchmark's folder.
  setenv("XDG_STATE_HOME", (dir.Path() / "state").c_str(), 1);
  support::TestCa ca(dir.Path().string(), "Fleet CA");
  const auto tls = ca.IssueServerCertificate("127.0.0.1");
  support::Nginx nginx((dir.Path() / "nginx").string(), (dir.Path() / "www").string(), tls);
  const std::string server = "http://127.0.0.1:" + std::to_string(nginx.HttpPort());

  std::string installer(kInstallerBytes, '\0');
  std::mt19937 bytes(20261217);
  for (auto& byte : installer) byte = static_cast<char>(bytes());
  support::WriteFile((dir.Path() / "fleet-2.0.run").string(), installer);
  const std::string key = (dir.Path() / "key.pem").string();
  Release(dir.Path(), {"keygen", key});
  Release(dir.Path(), {"static", "--key", key, "--sku", kSku, "--version", "2.0", "--name", "Fleet", "--link",
                       "https://www.example.com/fleet", "--rollout", "10", "--base-url", server, "--out",
                       (dir.Path() / "www").string(), (dir.Path() / "fleet-2.0.run").string()});

  std::printf("A 10%% rollout across %zu installations, each registering with an install id of its own:\n", ids);
  auto started = Clock::now();
  const double share = OfferedShare(dir.Path(), server, ids);
  std::printf("  offered to %.2f%% of them (%.1f s)\n", share, Seconds(Clock::now() - started));
  std::printf("FIGURE fleet_rollout_error_points %.2f\n", std::abs(share - 10.0));

  Release(dir.Path(), {"refresh", (dir.Path() / "www").string(), "--key", key, "--rollout", "100"});
  std::printf("The rollout raised to 100%%: %zu clients fetch and verify the %zu MiB release, %zu at a time:\n",
              clients, kInstallerBytes >> 20, at_once);
  const std::size_t logged_before = AccessLog(nginx).size();
  started = Clock::now();
  const bool fetched = FetchEverywhere(dir.Path(), server, clients, at_once);
  const double took = Seconds(Clock::now() - started);
  const auto log = AccessLog(nginx);
  std::uint64_t sent = 0;
  for (std::size_t i = logged_before; i < log.size(); ++i) sent += log[i].bytes;
  const double requests = static_cast<double>(log.size() - logged_before) / static_cast<double>(clients);
  std::printf("  %s in %.1f s: %.2f requests and %.2f MiB sent per client, %.1f MiB/s in all\n",
              fetched ? "all verified" : "SOME FAILED", took, requests, static_cast<double>(sent) / clients / (1 << 20),
              static_cast<double>(sent) / took / (1 << 20));
  std::printf("FIGURE fleet_requests_per_update %.2f\n", requests);
  std::printf("FIGURE fleet_seconds %.1f\n", took);
  std::printf("FIGURE fleet_mib_sent %.0f\n", static_cast<double>(sent) / (1 << 20));

  support::Nginx busy((dir.Path() / "busy").string(), (dir.Path() / "www").string(), tls,
                      "add_header Retry-After 5 always; return 503;");
  std::printf("A busy server (503, Retry-After: 5) and %zu clients that all ask at once:\n", clients);
  BusyWave("http://127.0.0.1:" + std::to_string(busy.HttpPort()) + "/api/resources/soft/" + kSku + "/linux/latest",
           clients);
  std::vector<double> times;
  for (const auto& entry : AccessLog(busy)) times.push_back(entry.at);
  std::sort(times.begin(), times.end());
  // The retries come 5 s or more after the first wave.
  const auto split = std::find_if(times.begin(), times.end(), [&](double t) { return t >= times.front() + 2.5; });
  const std::vector<double> first(times.begin(), split);
  const std::vector<double> retries(split, times.end());
  if (first.empty() || retries.empty()) {
    std::printf("  no retry wave seen\n");
    return 1;
  }
  const double first_peak = PeakRate(first);
  const double retry_peak = PeakRate(retries);
  std::printf(
      "  first wave: %zu requests over %.2f s, peak %.0f/s; retries: %zu over %.2f s, peak %.0f/s "
      "(rates over %lld ms)\n",
      first.size(), first.back() - first.front(), first_peak, retries.size(), retries.back() - retries.front(),
      retry_peak, static_cast<long long>(kRateWindow.count()));
  std::printf("FIGURE fleet_retry_peak_vs_first %.2f\n", retry_peak / first_peak);

  std::printf("A 10%% rollout of a release that fails for 30%% of %zu installations, %zu at a time, on the\n"
              "reference server halting after %d reports with more than 5%% failed:\n",
              clients, at_once, kHaltAfter);
  const HaltRun halt = HaltedRollout(dir.Path(), clients, at_once);
  std::printf("  %zu installations offered the release: %zu installed before the halt, %zu told of it; at most "
              "%zu reports in flight\n",
              halt.offered, halt.attempted, halt.told_halted, halt.most_in_flight);
  std::printf("FIGURE fleet_halt_installs_vs_bound %.2f\n",
              static_cast<double>(halt.attempted) / static_cast<double>(kHaltAfter + halt.most_in_flight));
  return fetched && halt.told_halted > 0 ? 0 : 1;
}
