// The CPU the running updater uses while its download is stalled: the
// installer's server accepts the connection and never answers. The window
// run needs an X display (scripts/xvfb.sh starts one).
//   stalled_download_benchmark [SECONDS] [--headless]
#include <Poco/Net/ServerSocket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/ReleaseReply.h"
#include "support/TempDir.h"
#include "support/TestServer.h"
#include "support/WaitFor.h"
#include "XDisplay.h"

using namespace Vintrel;
using Engine::Testing::Reply;

namespace {

// User plus system CPU seconds of a process so far.
double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The fields after the command name, which may hold blanks, in brackets.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0;
  unsigned long long stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::stoi(argv[1]) : 60;
  const bool headless = argc > 2 && std::string(argv[2]) == "--headless";

  // Listening but never accepting: the kernel completes the connection and
  // the request waits for an answer that never comes.
  Poco::Net::ServerSocket silent(Poco::Net::SocketAddress("127.0.0.1", 0));
  const std::string installer_url = "http://127.0.0.1:" + std::to_string(silent.address().port()) + "/setup.run";
  Engine::Testing::TestServer server;
  server.Route("/api/resources/soft/BENCH/linux/latest",
               Reply(200, Engine::Testing::ReleaseReply(Engine::Testing::Release("BENCH", installer_url, "1000", "x"))));

  Engine::Testing::TempDir home;
  const std::string home_path = home.Path().string();
  std::vector<std::string> command{UPDATER_BINARY, "--product-sku", "BENCH", "--server", server.Url(""), "--wait-pid",
                                   "0"};
  if (headless) command.push_back("--headless");
  Engine::Testing::ChildProcess updater(command,
                                               {{"HOME", home_path},
                                                {"XDG_STATE_HOME", home_path + "/state"},
                                                {"XDG_CONFIG_HOME", home_path + "/config"},
                                                {"XDG_DOWNLOAD_DIR", std::nullopt}},
                                               home_path + "/stdout");
  if (headless) {
    // Started once the reply has been asked for.
    if (!Engine::Testing::WaitFor([&] { return !server.Requests().empty(); })) {
      std::cerr << "the updater did not ask for the release\n";
      return 1;
    }
  } else {
    Snapshot::XDisplay display;
    if (!Engine::Testing::WaitFor([&] { return display.FindWindow("Auto Update").has_value(); })) {
      std::cerr << "the updater window did not appear\n";
      return 1;
    }
  }
  const double at_start = CpuSeconds(updater.Pid());
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  if (!updater.Running()) {
    std::cerr << "the updater ended during the measurement\n";
    return 1;
  }
  const double used = CpuSeconds(updater.Pid()) - at_start;
  const char* mode = headless ? "headless" : "window";
  std::printf("%s: start-up %.2f CPU-s; stalled for %d s: %.3f CPU-s (%.3f CPU-s a minute)\n", mode, at_start, seconds,
              used, used * 60.0 / seconds);
  std::printf("FIGURE stalled_cpu_%s %.3f\n", mode, used * 60.0 / seconds);
  return 0;
}
