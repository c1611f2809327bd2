// How an update ended, told to the vendor: one small report per run that
// was offered a release, with nothing that identifies the installation, the
// user or the machine (no install id, no name, no path). It is kept on disk
// before it is sent, so that a report the run could not send (the product
// relaunched first, the server away) is sent by the next run; only the last
// one is kept.
#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <string>

namespace Vintrel::Engine {

struct OutcomeReport {
  std::string sku;
  std::string platform;
  std::string from_version;
  std::string to_version;
  // "updated", "failed" or "cancelled".
  std::string outcome;
  // The failure's word (UPDATER_FAILURE's); empty when updated.
  std::string failure;
  // The installer's exit code, when one ran.
  std::optional<int> installer_exit_code;
  // The bytes this run's downloads moved, and whether a delta brought the
  // release.
  std::int64_t bytes = 0;
  bool delta = false;
  // Whole seconds from the run's start to its end.
  std::int64_t seconds = 0;
};

// The report as the JSON object that is sent: exactly its fields, in order.
std::string ReportJson(const OutcomeReport& report);

// A report on its way: where to, and what.
struct PendingReport {
  std::string url;
  std::string body;
};

// Where a release's "report_url" leads: as given when it is a whole URL,
// else resolved against the resources server's address (`server`, a host
// or a URL); nothing when the two make no URL.
std::optional<std::string> ReportUrl(const std::string& server, const std::string& report_url);

// Keeps `report` in the state folder for the next run to send, in the place
// of any report kept before; logged when it cannot.
void KeepReport(const PendingReport& report);

// How long one report may take to send.
constexpr std::chrono::seconds kReportDeadline(2);

// Sends the report an earlier run kept, then `report` (kept first, in its
// place), each within kReportDeadline, on a task of its own; the kept one
// goes once `report` (or, without one, the earlier one) was taken by its
// server. Credentials in a URL are never logged.
class ReportSender {
 public:
  explicit ReportSender(std::optional<PendingReport> report);
  // Waits for the task: at most the deadlines of its two reports.
  ~ReportSender();
  ReportSender(const ReportSender&) = delete;
  ReportSender& operator=(const ReportSender&) = delete;

  // Waits at most `limit`; whether every report was sent by then.
  bool WaitFor(std::chrono::milliseconds limit);

 private:
  std::future<bool> task_;
};

}  // namespace Vintrel::Engine
