// The two ends of a run outside the update itself: reading the command line
// at start, and at the end either replacing this process by the product or
// tearing the log engine down. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Outcome.h"
#include "core/OutcomeReport.h"

namespace Vintrel::Updater {

constexpr char kResultVariable[] = "UPDATER_RESULT";
constexpr char kFailureVariable[] = "UPDATER_FAILURE";
// Set to 1, no outcome report is sent (nor kept).
constexpr char kNoReportsVariable[] = "UPDATER_NO_REPORTS";

// What the end of the process needs: how the run ended, whether it ran
// without a window (with the outcome, that gives the exit code of a run
// that ends without a relaunch), and the product's command line.
struct ProcessEnd {
  RunEnd run;
  bool headless = false;
  // Whether outcome reports are sent (not --no-reports, nor
  // UPDATER_NO_REPORTS=1): this run's, when it has one, and one an earlier
  // run kept.
  bool send_reports = false;
  std::optional<Engine::PendingReport> report;
  // The arguments after "--", as given.
  std::vector<std::string> relaunch_arguments;
};
// The resources server used when the command line names none.
extern const char* const kDefaultServerHost;
// The resources server to ask: `server`, or kDefaultServerHost when empty.
std::string ResourcesServer(const std::string& server);
constexpr char kProductType[] = "soft";

struct StartupRequest {
  std::string sku;
  std::string server;
  // The version installed, from --current-version; empty when not given.
  std::string current_version;
  // --headless: no window, progress on standard error.
  bool headless = false;
  // --check: only ask the server whether a newer release exists.
  bool check = false;
  // --download-only: fetch and verify the release without a window, for
  // the next run to install.
  bool download_only = false;
  // --channel: the release channel followed; empty for the default.
  std::string channel;
  // --relaunch-on-failure: a failure that left the installed product as it
  // was relaunches it too.
  bool relaunch_on_failure = false;
  // Not --no-delta-base: an installed release's file is kept for the next
  // release's delta.
  bool keep_delta_base = true;
  // Not --no-reports.
  bool send_reports = true;
  // --wait-pid, as given: the process an install waits for (0: none);
  // nothing for the process that started the updater.
  std::optional<std::string> wait_pid;
  // The arguments after "--", as given.
  std::vector<std::string> relaunch;
  // Options before "--" this updater does not know, each once, in order:
  // ignored (a product may pass options a later updater knows), but named.
  std::vector<std::string> unknown_options;
};

// Reads the arguments (program name excluded). Nothing when the SKU is
// missing or empty.
std::optional<StartupRequest> ReadArguments(const std::vector<std::string>& arguments);

// The process number --wait-pid gives: a whole number from 0; nothing for
// anything else.
std::optional<std::int64_t> WaitPid(const std::string& text);

// Whether UPDATER_NO_REPORTS=1 turns outcome reports off.
bool ReportsTurnedOff();

// The usage text: the two usage lines, then the options.
std::string UsageText();

// What --help (the usage text) or --version ("Updater <version>") asks to
// print, whichever comes first before "--"; nothing when neither is given.
std::optional<std::string> InformationRequested(const std::vector<std::string>& arguments);

// Why the request cannot be used: the server cannot take a resources request
// (a percent sign that starts no escape, a port that is not a number), or the
// current version is not two to four numbers separated by dots; nothing when
// it can.
std::optional<std::string> RequestProblem(const StartupRequest& request);

// Reads the arguments and keeps the relaunch arguments in `end`. Nothing,
// the run being over, for --help or --version (their text written to
// standard output; Done) and for a bad command line (the usage text written;
// CannotStart).
std::optional<StartupRequest> parseCommandLine(const std::vector<std::string>& arguments, ProcessEnd& end);

// The one end of the process: relaunches the product when `end` asks, with
// its result in UPDATER_RESULT (exit code 1 if it cannot be started, with
// the command line and the reason in the log and on standard error),
// otherwise tears the log engine down and returns the exit code of the
// run's outcome (128 + n after a stop request).
int finishProcess(const ProcessEnd& end);

// How a run that could not start ends, after its reason has been given:
// with `relaunch`, the product is to start as it is, told the update failed.
RunEnd UnstartedEnd(bool relaunch);

// A relaunch argument as the log shows it: a double quote in front unless
// there is one, and behind unless there is one; an empty argument becomes a
// pair of quotes. The relaunch itself passes the arguments as given.
std::string LoggedArgument(const std::string& argument);

}  // namespace Vintrel::Updater
