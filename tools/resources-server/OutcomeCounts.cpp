/*
 * Counts update outcomes per release and decides when a rollout halts. The constructor replays the
 * report file through Parse, Served and Apply, the steps Add takes for a live report, so with the
 * same releases and rule a restart reaches the same counts and halts. Add appends to the file and
 * counts under one lock, which keeps the order of the lines the order of counting. Halted and
 * SummaryJson read the counts under that lock too.
 */
#include "OutcomeCounts.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <boost/filesystem/operations.hpp>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "description/Rollout.h"
#include "foundation/ControlCharacters.h"
#include "foundation/JsonDocument.h"

namespace Vintrel::ResourcesServer {

namespace pt = boost::property_tree;

OutcomeCounts::OutcomeCounts(std::optional<boost::filesystem::path> file, HaltRule rule, RolloutOf rollout_of)
    : file_(std::move(file)), rule_(rule), rollout_of_(std::move(rollout_of)) {
  if (!file_) return;
  std::ifstream in(file_->string(), std::ios::binary);
  if (!in) {
    boost::system::error_code error;
    // A file that is there but does not open stops the start, as its halts would be forgotten; a
    // missing one is created by the first Add.
    if (boost::filesystem::exists(*file_, error)) throw std::runtime_error(file_->string() + ": cannot be read");
    return;
  }
  std::string line;
  std::string ignored;
  // A line cut short by a crash is passed over; every whole one counts, in
  // order, so a release halted before a restart is halted after it.
  while (std::getline(in, line)) {
    const auto report = Parse(line, ignored);
    if (report && Served(report->key)) {
      // Quiet, so replaying old reports does not announce their halts again.
      Apply(*report, true);
    }
  }
}

std::optional<OutcomeCounts::Report> OutcomeCounts::Parse(const std::string& body, std::string& error) {
  pt::ptree report;
  try {
    report = Engine::ParseJson(body, "the report");
  } catch (const std::exception&) {
    error = "not JSON";
    return std::nullopt;
  }
  // With '\0' as separator a name is one key and is not split at dots. A missing member reads as
  // "" and fails the checks below.
  const auto text = [&](const char* name) { return report.get<std::string>(pt::ptree::path_type(name, '\0'), ""); };
  const Report read{Key{text("sku"), text("platform"), text("to_version")}, text("outcome")};
  // These three become a map key and may be printed on standard error, so each must be 1 to 128
  // bytes without control characters.
  for (const std::string* value : {&std::get<0>(read.key), &std::get<1>(read.key), &std::get<2>(read.key)}) {
    if (value->empty() || value->size() > 128 || Engine::HasControlCharacter(*value)) {
      error = "no sku, platform and to_version";
      return std::nullopt;
    }
  }
  if (read.outcome != "updated" && read.outcome != "failed" && read.outcome != "cancelled") {
    error = "an outcome other than updated, failed or cancelled";
    return std::nullopt;
  }
  return read;
}

void OutcomeCounts::Apply(const Report& report, bool quiet) {
  // Add calls this with mutex_ held; the constructor needs no lock, as no other thread has the
  // object yet. The first report of a release creates its entry with zero counts.
  Counts& counts = counts_[report.key];
  if (report.outcome == "updated") {
    ++counts.updated;
  } else if (report.outcome == "failed") {
    ++counts.failed;
  } else {
    ++counts.cancelled;
  }
  // Comes after the counting: a halted release still adds up its reports, but the rule is not
  // applied to it again.
  if (counts.halted) return;
  const auto& [sku, platform, version] = report.key;
  const auto rollout = Served(report.key);
  // The outer optional is empty for a release not served, the inner one for a release without a
  // rollout. Either way there is no share, and nothing is halted.
  const auto share = rollout && *rollout ? Engine::RolloutShare(**rollout) : std::nullopt;
  // Cancelled reports raise the total but not the failures. With the default rule (50 reports,
  // above 5%), 2 failed of 50 give 200 against 250 and go on; 3 give 300 and halt. Exactly 5%, 5
  // of 100, gives 500 against 500 and goes on.
  const int total = counts.updated + counts.failed + counts.cancelled;
  // Only a release still rolling out is halted; once halted, it stays so.
  if (!share || *share >= Engine::kRolloutBuckets || total < rule_.after ||
      counts.failed * 100.0 <= rule_.above * total) {
    return;
  }
  counts.halted = true;
  if (quiet) return;
  std::cerr << "resources-server: halted " << sku << " " << version << " (" << platform << ", rollout " << **rollout
            << "%): " << counts.failed << " of " << total << " reports failed" << std::endl;
}

std::optional<std::optional<std::string>> OutcomeCounts::Served(const Key& key) const {
  // Runs both without the lock (from Add) and under it (from Apply), so rollout_of_ must bear
  // concurrent calls and must not call back into this object, which would deadlock.
  return rollout_of_(std::get<0>(key), std::get<1>(key), std::get<2>(key));
}

bool OutcomeCounts::Add(const std::string& body, std::string& error) {
  // One line each: the file is read a line at a time.
  if (body.find('\n') != std::string::npos || body.find('\r') != std::string::npos) {
    error = "a line end in the report";
    return false;
  }
  const auto report = Parse(body, error);
  if (!report) return false;
  if (!Served(report->key)) {
    error = "no release this server serves";
    return false;
  }
  // Parsing and the check above touch no counts, so the lock starts only here.
  const std::lock_guard<std::mutex> lock(mutex_);
  if (file_) {
    std::ofstream out(file_->string(), std::ios::binary | std::ios::app);
    out << body << '\n';
    // Brings a buffered write error out now, before the stream is tested.
    out.flush();
    if (!out) {
      // Not counted either: the counts after a restart are those before it.
      error = "cannot write " + file_->string();
      return false;
    }
  }
  Apply(*report, false);
  return true;
}

bool OutcomeCounts::Halted(const std::string& sku, const std::string& platform, const std::string& version) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Looked up with find, so that asking about a release nobody reported adds no entry; it is
  // simply not halted.
  const auto found = counts_.find(Key{sku, platform, version});
  return found != counts_.end() && found->second.halted;
}

std::string OutcomeCounts::SummaryJson() const {
  Poco::JSON::Array::Ptr releases = new Poco::JSON::Array;
  const std::lock_guard<std::mutex> lock(mutex_);
  // The map's order: by SKU, then platform, then version, compared as text.
  for (const auto& [key, counts] : counts_) {
    Poco::JSON::Object::Ptr release = new Poco::JSON::Object(Poco::JSON_PRESERVE_KEY_ORDER);
    release->set("sku", std::get<0>(key));
    release->set("platform", std::get<1>(key));
    release->set("version", std::get<2>(key));
    release->set("updated", counts.updated);
    release->set("failed", counts.failed);
    release->set("cancelled", counts.cancelled);
    release->set("halted", counts.halted);
    releases->add(release);
  }
  Poco::JSON::Object summary(Poco::JSON_PRESERVE_KEY_ORDER);
  summary.set("releases", releases);
  std::ostringstream text;
  summary.stringify(text);
  return text.str() + "\n";
}

}  // namespace Vintrel::ResourcesServer
