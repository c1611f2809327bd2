// The outcome reports updaters send, counted per release the server serves
// (SKU, platform, version): in memory and, when given a file, appended to it
// one report a line, so that a restart keeps them. A release still rolling
// out (below 100%) is halted once its failed share passes the halt rule,
// and stays halted: the replies say so and updaters take it as not offered.
// Reports are not authenticated (they carry nothing to authenticate with):
// only releases served are counted, so a stranger can neither grow the
// counts without bound nor invent releases. Request threads share it: every
// member is guarded by its mutex.
#pragma once

#include <boost/filesystem/path.hpp>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>

namespace Vintrel::ResourcesServer {

struct HaltRule {
  // At least this many reports of the release...
  int after = 50;
  // ...of which more than this percentage failed.
  double above = 5;
};

class OutcomeCounts {
 public:
  // The rollout of a release as the server serves it: nothing for a
  // release it does not serve, an empty rollout for one without.
  using RolloutOf = std::function<std::optional<std::optional<std::string>>(
      const std::string& sku, const std::string& platform, const std::string& version)>;

  // Reads the reports `file` holds (none when not given or missing), of the
  // releases `rollout_of` knows. Throws std::runtime_error when it cannot be
  // read.
  OutcomeCounts(std::optional<boost::filesystem::path> file, HaltRule rule, RolloutOf rollout_of);

  // Counts one report (the JSON body an updater posts) and appends it to
  // the file; false, with the reason in `error`, when it is not a report
  // (or the file cannot be written: then it is not counted either).
  bool Add(const std::string& body, std::string& error);

  // Whether the release is halted.
  bool Halted(const std::string& sku, const std::string& platform, const std::string& version) const;

  // {"releases": [{"sku", "platform", "version", "updated", "failed",
  // "cancelled", "halted"}, ...]}: each release reported.
  std::string SummaryJson() const;

 private:
  struct Counts {
    int updated = 0;
    int failed = 0;
    int cancelled = 0;
    bool halted = false;
  };
  using Key = std::tuple<std::string, std::string, std::string>;

  struct Report {
    Key key;
    std::string outcome;
  };
  // The release and outcome `body` reports; nothing, with why, when it is
  // no report.
  static std::optional<Report> Parse(const std::string& body, std::string& error);
  // Counts the report, and halts its release when it now passes the rule
  // (said once on standard error, unless `quiet`).
  void Apply(const Report& report, bool quiet);
  // The served rollout of the release `key` names (see RolloutOf).
  std::optional<std::optional<std::string>> Served(const Key& key) const;

  const std::optional<boost::filesystem::path> file_;
  const HaltRule rule_;
  const RolloutOf rollout_of_;
  mutable std::mutex mutex_;
  std::map<Key, Counts> counts_;
};

}  // namespace Vintrel::ResourcesServer
