/*
 * Builds, stores and sends the report of how an update ended. ReportSender first reads the report
 * an earlier run left, then overwrites that single file with its own, and a background task posts
 * the two in that order. The file is removed once the newest report has been accepted, so a failed
 * send leaves it for the next run. KeepReport stores a report without sending it.
 */
#include "core/OutcomeReport.h"

#include <Poco/JSON/Object.h>
#include <Poco/URI.h>

#include <boost/filesystem/operations.hpp>
#include <sstream>

#include "download/HttpDownload.h"
#include "download/HttpHeaderText.h"
#include "foundation/StateSubfolder.h"
#include "log/Log.h"
#include "platform/RecordFile.h"

namespace Vintrel::Engine {

namespace fs = boost::filesystem;

namespace {

// <state folder>/reports/kept: the URL on the first line, the body after it.
std::optional<fs::path> KeptPath(std::string& error) {
  const auto folder = StateSubfolder("reports", error);
  if (!folder) return std::nullopt;
  return *folder / "kept";
}

std::optional<PendingReport> ReadKept(const fs::path& path) {
  const auto text = Platform::ReadRecordFile(path.string());
  if (!text) return std::nullopt;
  // Only the first line break divides the file: "u\nb1\nb2" gives the URL "u" and the body
  // "b1\nb2". A file without a line break, or with an empty first line, counts as no report.
  const auto line_end = text->find('\n');
  if (line_end == std::string::npos || line_end == 0) return std::nullopt;
  return PendingReport{text->substr(0, line_end), text->substr(line_end + 1)};
}

bool Send(const PendingReport& report) {
  HttpDownload transfer;
  transfer.SetDeadline(kReportDeadline);
  transfer.SetHeadDeadline(kReportDeadline);
  try {
    transfer.Post(report.url, report.body, "application/json");
  } catch (const std::exception& e) {
    UPDATER_LOG(kCategoryUpdateManager, kLogWarning,
                "Cannot send the outcome report to " << WithoutPassword(report.url) << ": " << e.what());
    return false;
  }
  // A Post that returns without throwing is not enough; the server's answer must be a success too.
  if (transfer.ResponseOk()) return true;
  const TransferFault& fault = transfer.Fault();
  UPDATER_LOG(
      kCategoryUpdateManager, kLogWarning,
      "The outcome report to " << WithoutPassword(report.url) << " was not taken: "
                               << (fault.kind == TransferFailure::Status ? "HTTP " + std::to_string(fault.status)
                                                                         : FailureText(fault.kind))
                               << "; it is kept for the next run");
  return false;
}

bool SendAll(const std::optional<PendingReport>& earlier, const std::optional<PendingReport>& report,
             const std::optional<fs::path>& kept) {
  bool all = true;
  if (earlier) all = Send(*earlier) && all;
  // Without a new report, the earlier one's result decides whether the file goes. With neither,
  // this is true, so a kept file that could not be read as a report is removed as well.
  const bool last_sent = report ? Send(*report) : all;
  if (kept && last_sent) {
    boost::system::error_code ignored;
    fs::remove(*kept, ignored);
  }
  // The result covers both reports: if the earlier one fails and the new one is taken, the file is
  // removed but the answer is false.
  return all && last_sent;
}

}  // namespace

std::optional<std::string> ReportUrl(const std::string& server, const std::string& report_url) {
  try {
    const std::string base = server.find("://") == std::string::npos ? "http://" + server : server;
    // The server's folder, its closing slash given, so that a relative
    // address stays under a base URL's path.
    Poco::URI uri(base.back() == '/' ? base : base + "/");
    uri.resolve(report_url);
    // Checked after resolving, because a whole URL in report_url brings its own scheme in place of
    // the server's.
    const std::string scheme = uri.getScheme();
    if (scheme != "http" && scheme != "https") return std::nullopt;
    return uri.toString();
  } catch (const Poco::Exception&) {
    return std::nullopt;
  }
}

std::string ReportJson(const OutcomeReport& report) {
  Poco::JSON::Object object(Poco::JSON_PRESERVE_KEY_ORDER);
  object.set("sku", report.sku);
  object.set("platform", report.platform);
  object.set("from_version", report.from_version);
  object.set("to_version", report.to_version);
  object.set("outcome", report.outcome);
  object.set("failure", report.failure);
  // An empty Var is written as null, so the key is present even when no installer ran, and an exit
  // code of 0 stays distinct from that.
  object.set("installer_exit_code",
             report.installer_exit_code ? Poco::Dynamic::Var(*report.installer_exit_code) : Poco::Dynamic::Var());
  object.set("bytes", static_cast<Poco::Int64>(report.bytes));
  object.set("delta", report.delta);
  object.set("seconds", static_cast<Poco::Int64>(report.seconds));
  std::ostringstream text;
  object.stringify(text);
  return text.str();
}

void KeepReport(const PendingReport& report) {
  std::string error;
  const auto kept = KeptPath(error);
  if (!kept || !Platform::WriteRecordFile(kept->string(), report.url + "\n" + report.body, error)) {
    UPDATER_LOG(kCategoryUpdateManager, kLogWarning, "Cannot keep the outcome report: " << error);
  }
}

ReportSender::ReportSender(std::optional<PendingReport> report) {
  std::string error;
  const auto kept = KeptPath(error);
  // Read before KeepReport below, which writes to the same file and would replace the earlier
  // report.
  const std::optional<PendingReport> earlier = kept ? ReadKept(*kept) : std::nullopt;
  // Kept before it goes: a run that ends first leaves it for the next.
  if (report) KeepReport(*report);
  // Captures copies, since the task outlives the constructor's locals and parameter.
  task_ = std::async(std::launch::async, [earlier, report, kept] {
    // Nothing of a report may end the process that sends it.
    try {
      return SendAll(earlier, report, kept);
    } catch (const std::exception& e) {
      UPDATER_LOG(kCategoryUpdateManager, kLogWarning, "Cannot send the outcome report: " << e.what());
      return false;
    }
  });
}

ReportSender::~ReportSender() {
  // The future is no longer valid once WaitFor has taken its result, and waiting on it then would
  // be undefined.
  if (task_.valid()) task_.wait();
}

bool ReportSender::WaitFor(std::chrono::milliseconds limit) {
  // get() uses up the future. After a timeout WaitFor may be called again, but not once a call has
  // seen the task finish.
  return task_.wait_for(limit) == std::future_status::ready && task_.get();
}

}  // namespace Vintrel::Engine
