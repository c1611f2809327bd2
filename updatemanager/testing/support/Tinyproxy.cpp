/*
 * Writes a configuration, runs tinyproxy on it as a child process and returns from the constructor
 * once the port accepts connections. Requests() takes its answer from the proxy's log file, not
 * from the process. Configuration, log and output have fixed names in the folder, so proxies
 * running at the same time need folders of their own.
 */
#include "support/Tinyproxy.h"

#include <signal.h>

#include <sstream>
#include <stdexcept>

#include "support/FreePort.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

namespace Vintrel::Engine::Testing {

Tinyproxy::Tinyproxy(const std::string& folder, const std::optional<std::pair<std::string, std::string>>& credentials)
    : folder_(folder), port_(FreePort()) {
  // No ConnectPort line: tunnels to any port, as the test servers choose theirs.
  std::string configuration = "Port " + std::to_string(port_) +
                              "\n"
                              "Listen 127.0.0.1\n"
                              "Allow 127.0.0.1\n"
                              "Timeout 600\n"
                              "MaxClients 20\n"
                              "LogLevel Connect\n"
                              "LogFile \"" + folder_ + "/tinyproxy.log\"\n";
  if (credentials) configuration += "BasicAuth " + credentials->first + " " + credentials->second + "\n";
  WriteFile(folder_ + "/tinyproxy.conf", configuration);
  // tinyproxy appends to its log: a proxy started again in the same folder
  // (a repeated test) reports only its own requests.
  WriteFile(folder_ + "/tinyproxy.log", "");
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/bin/tinyproxy", "-d", "-c", folder_ + "/tinyproxy.conf"},
      std::map<std::string, std::optional<std::string>>{}, folder_ + "/stdout", folder_ + "/stderr");
  // The wait also ends when the process exits, so a proxy that fails early is reported without
  // sitting out the deadline. Running() is checked again because WaitFor returns true in that case
  // too.
  if (!WaitFor([&] { return Accepts(port_) || !process_->Running(); }) || !process_->Running()) {
    throw std::runtime_error("tinyproxy did not start: " + ReadFile(folder_ + "/stderr") +
                             ReadFile(folder_ + "/tinyproxy.log"));
  }
}

Tinyproxy::~Tinyproxy() {
  if (process_->Running()) kill(process_->Pid(), SIGTERM);
  process_->Wait(std::chrono::seconds(10));
}

std::string Tinyproxy::Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string Tinyproxy::Requests() const {
  // "CONNECT   Dec 16 08:30:53.589 [1956]: Request (file descriptor 5): GET http://... HTTP/1.1"
  std::istringstream log(ReadFile(folder_ + "/tinyproxy.log"));
  std::string requests;
  const std::string marker = "): ";
  for (std::string line; std::getline(log, line);) {
    if (line.find("]: Request (file descriptor") == std::string::npos) continue;
    std::string request = line.substr(line.find(marker) + marker.size());
    request = request.substr(0, request.rfind(" HTTP/"));
    requests += request + "\n";
  }
  return requests;
}

}  // namespace Vintrel::Engine::Testing
