/*
 * Starts the server and learns its port from the line it prints on standard output. A server that
 * ends early raises no exception for that: port_ stays unset, and ExitCode() and Errors() tell the
 * test what happened.
 */
#include "support/ResourcesServerProcess.h"

#include <signal.h>

#include <map>
#include <regex>

#include "support/WaitFor.h"

namespace Vintrel::Engine::Testing {

ResourcesServerProcess::ResourcesServerProcess(const std::string& binary, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {binary};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  process_ = std::make_unique<ChildProcess>(argv, std::map<std::string, std::optional<std::string>>{},
                                            folder_ / "stdout", folder_ / "stderr");
  // The newline is part of the pattern so that a half-written line does not match and give, say,
  // 80 for 8080.
  static const std::regex kServing(R"(serving .* on https?://127\.0\.0\.1:([0-9]+)\n)");
  std::smatch match;
  std::string output;
  WaitFor([&] {
    output = Output();
    return std::regex_search(output, match, kServing) || !process_->Running();
  });
  // Reads again because the line may have been written between the last read and the process's
  // end. The search is repeated too, as `match` points into the text being replaced.
  output = Output();
  if (std::regex_search(output, match, kServing)) port_ = static_cast<std::uint16_t>(std::stoi(match[1].str()));
}

std::optional<int> ResourcesServerProcess::ExitCode() {
  // Without a port the server is taken to be ending, so this waits for it instead of returning
  // nothing.
  if (port_ && process_->Running()) return std::nullopt;
  return process_->Wait();
}

std::optional<int> ResourcesServerProcess::Stop(int signal) {
  if (process_->Running()) ::kill(process_->Pid(), signal);
  return process_->Wait(std::chrono::seconds(10));
}

std::string ResourcesServerProcess::Output() const { return ReadFile(folder_ / "stdout"); }
std::string ResourcesServerProcess::Errors() const { return ReadFile(folder_ / "stderr"); }

}  // namespace Vintrel::Engine::Testing
