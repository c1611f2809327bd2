// The outcome reports updaters send, counted per release (SKU, platform,
// version): in memory and, when given a file, appended to it one report a
// line, so that a restart keeps them. A release still rolling out (below
// 100%) whose failed share passes the halt rule is halted: the replies say
// so and updaters take it as not offered. Request threads share it: every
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
  // Reads the reports `file` holds (none when not given or missing).
  // Throws std::runtime_error when it cannot be read.
  OutcomeCounts(std::optional<boost::filesystem::path> file, HaltRule rule);

  // Counts one report (the JSON body an updater posts) and appends it to
  // the file; false, with the reason in `error`, when it is not a report
  // (or the file cannot be written: then it is not counted either).
  bool Add(const std::string& body, std::string& error);

  // Whether the release is halted: rolling out (a `rollout` below 100) and
  // over the rule. The first time a release is found halted, one line says
  // so on standard error.
  bool Halted(const std::string& sku, const std::string& platform, const std::string& version,
              const std::optional<std::string>& rollout);

  // The rollout of a release as the server serves it; nothing when it has
  // none (or the server serves no such release).
  using RolloutOf = std::function<std::optional<std::string>(const std::string& sku, const std::string& platform,
                                                             const std::string& version)>;
  // {"releases": [{"sku", "platform", "version", "updated", "failed",
  // "cancelled", "halted"}, ...]}: each release reported, and whether it is
  // halted.
  std::string SummaryJson(const RolloutOf& rollout_of) const;

 private:
  struct Counts {
    int updated = 0;
    int failed = 0;
    int cancelled = 0;
    bool halt_said = false;
  };
  using Key = std::tuple<std::string, std::string, std::string>;

  struct Report {
    Key key;
    std::string outcome;
  };
  // The release and outcome `body` reports; nothing, with why, when it is
  // no report.
  static std::optional<Report> Parse(const std::string& body, std::string& error);
  void Apply(const Report& report);
  bool OverRule(const Counts& counts) const;

  const std::optional<boost::filesystem::path> file_;
  const HaltRule rule_;
  mutable std::mutex mutex_;
  std::map<Key, Counts> counts_;
};

}  // namespace Vintrel::ResourcesServer
