// The server's answers: the resources reply, the installers (with ranges,
// HEAD and the file name), and 404 for anything else. Each request is
// written as one access line on standard output.
#pragma once

#include <Poco/Net/HTTPRequestHandlerFactory.h>

#include <boost/filesystem/path.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "InstallerDigests.h"
#include "Manifest.h"
#include "OutcomeCounts.h"

namespace Vintrel::ResourcesServer {

struct ReleaseFolder {
  boost::filesystem::path root;
  std::vector<Manifest> manifests;
  // "http" or "https".
  std::string scheme;
  // Where the server listens, for permalinks when a request names no host.
  std::string listen_address;
  // The outcome reports: taken at /api/outcomes, named in every release it
  // serves, and halting the rollouts they fail. Nothing: no reports.
  OutcomeCounts* outcomes = nullptr;
};

// Where updaters post their outcome reports; the replies name it relative
// to the server's address, so that it stays under a base URL's path when
// the server is reached through one.
constexpr char kOutcomesPath[] = "/api/outcomes";
constexpr char kReportUrl[] = "api/outcomes";

// The rollout each release of `manifests` is served with (see
// OutcomeCounts::RolloutOf).
OutcomeCounts::RolloutOf ServedRollouts(const std::vector<Manifest>& manifests);
// The largest report taken.
constexpr std::size_t kMaxReportBytes = 4096;

class HandlerFactory : public Poco::Net::HTTPRequestHandlerFactory {
 public:
  explicit HandlerFactory(ReleaseFolder folder) : folder_(std::move(folder)) {}
  Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest& request) override;

 private:
  const ReleaseFolder folder_;
  InstallerDigests digests_;
};

// The first and last byte of "bytes=N-" or "bytes=N-M" in a file of `size`
// bytes; nothing for anything else (served whole). A start at or past the
// end gives first == size.
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};
std::optional<ByteRange> ParseRange(const std::string& header, std::uint64_t size);

}  // namespace Vintrel::ResourcesServer
