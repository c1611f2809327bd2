/*
 * Turns the updater's arguments into a StartupRequest, and the end of a run into an exit code or a
 * relaunch of the product. parseCommandLine answers help and version first, then reads the request
 * and hands its relaunch arguments to the ProcessEnd, which finishProcess uses at the very end.
 * Parsing only collects texts; whether they make sense is judged separately by RequestProblem.
 * finishProcess belongs last in the process, since it may replace the process and otherwise shuts
 * the log down.
 */
#include "CommandLine.h"

#include <Poco/Exception.h>
#include <Poco/URI.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "host/StopRequests.h"
#include "description/Channel.h"
#include "description/ProductDescription.h"
#include "download/HttpHeaderText.h"
#include "install/VersionNumber.h"
#include "log/Escaped.h"
#include "log/Log.h"
#include "platform/OsVersion.h"
#include "platform/Relaunch.h"

namespace Vintrel::Updater {

// Fixed when the program is built; it serves when no server is given and is shown in the usage
// text.
const char* const kDefaultServerHost = UPDATER_DEFAULT_SERVER;

// Adds a quote at each end that lacks one, so the arguments stay apart in a log line: both a b and
// "a b" come out as "a b". Quotes inside are not escaped, so the result is for reading only; the
// relaunch itself uses the raw arguments. An empty text is answered first because front() and
// back() need at least one character.
std::string LoggedArgument(const std::string& argument) {
  if (argument.empty()) return "\"\"";
  std::string quoted = argument;
  if (quoted.front() != '"') quoted.insert(0, 1, '"');
  if (quoted.back() != '"') quoted.push_back('"');
  return quoted;
}

namespace {

// How long the relaunch waits for the outcome report at most.
constexpr std::chrono::seconds kReportWaitBeforeRelaunch(1);

// Parses a resources request to `server` as the transfer will; the parser's
// complaint when it refuses it. The SKU goes out as one escaped path
// segment, so it cannot spoil the request.
std::optional<std::string> ServerProblem(const std::string& server) {
  // The reply's path goes after the server's: a query or a fragment there
  // would swallow it.
  if (server.find_first_of("?#") != std::string::npos) return std::string("a query or a fragment after the path");
  std::string url = Engine::MakeResourcesUrl(server, kProductType, {"x"}, Engine::Platform::kPlatformName,
                                                    "latest");
  // The scheme may be left out. Without one, the parser would take the name before the colon in
  // "host:8080" for the scheme.
  if (url.find("://") == std::string::npos) url = "http://" + url;
  try {
    Poco::URI parsed(url);
    // An address can parse and still name no host, such as one with nothing between "://" and the
    // next slash.
    if (parsed.getHost().empty()) return std::string("no host name");
  } catch (const Poco::Exception& e) {
    return e.displayText();
  }
  return std::nullopt;
}

}  // namespace

// An empty text means no server was given, so callers need not know the default.
std::string ResourcesServer(const std::string& server) {
  return server.empty() ? std::string(kDefaultServerHost) : server;
}

// Gives the first problem only, in the order server, version, process number, channel, or nothing
// when all can be used. An empty server, version or channel counts as not given and passes. An
// empty --wait-pid does not: it is an optional text, so a given but empty one is refused.
std::optional<std::string> RequestProblem(const StartupRequest& request) {
  // The default goes through the same check as a given address, so a bad built-in one is reported
  // too.
  const std::string server = ResourcesServer(request.server);
  if (const auto problem = ServerProblem(server)) {
    return "invalid server address '" + Engine::WithoutPassword(server) + "': " + *problem;
  }
  // Read as the installer status reads it: a text it refuses would count as
  // 0, and every release would look newer.
  const std::string& version = request.current_version;
  if (!version.empty() && !Engine::ReadVersion(version)) {
    return "invalid current version '" + request.current_version + "': two to four numbers separated by dots";
  }
  if (request.wait_pid && !WaitPid(*request.wait_pid)) {
    return "invalid --wait-pid '" + *request.wait_pid + "': a process number, or 0 to wait for none";
  }
  if (!request.channel.empty() && !Engine::IsChannelName(request.channel)) {
    return "invalid channel '" + request.channel + "': 1 to " + std::to_string(Engine::kMaxChannelLength) +
           " letters, digits, '-' and '_'";
  }
  return std::nullopt;
}

// Accepts digits only, so a sign or a space refuses the text. The result 0 is a valid answer,
// "wait for none", and differs from the empty result that marks a bad text.
std::optional<std::int64_t> WaitPid(const std::string& text) {
  // Process numbers fit 32 bits everywhere; a longer one would be cut to
  // some other process's.
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  // Ten digits are at most 9999999999, which fits a long long, so stoll cannot throw here.
  const long long number = std::stoll(text);
  // The largest signed 32-bit number. Ten digits can still exceed it: 4294967297, cut to 32 bits,
  // would become process 1.
  if (number > 2147483647) return std::nullopt;
  return number;
}

// Only the exact text 1 turns the reports off; 0, true or an empty value leave them on. The null
// test comes first because an unset variable gives a null pointer, from which no string may be
// built.
bool ReportsTurnedOff() {
  const char* value = std::getenv(kNoReportsVariable);
  return value != nullptr && std::string(value) == "1";
}

// Printed for --help and also when the SKU is missing. It repeats rules that the code keeps
// elsewhere, such as the exit codes and the variables set for the relaunched product, so a change
// there needs one here.
std::string UsageText() {
  return std::string(
             "Usage: updater --product-sku SKU [--server HOST] [--current-version V] [--channel NAME]\n"
             "               [--headless | --check | --download-only] [--relaunch-on-failure] [--no-delta-base]\n"
             "               [--no-reports] [--wait-pid PID] [-- PRODUCT [ARG ...]]\n"
             "       updater --help | --version\n") +
         "Examples: updater --product-sku myproduct --current-version 1.2 -- \"C:\\Program Files\\Vintrel\\My "
         "Product\\product.exe\" myarg1\n" +
         "          updater --product-sku myproduct --current-version 1.2 -- /opt/vintrel/my-product/bin/product "
         "myarg1\n" +
         "Options:\n" + "  --server HOST          the resources server to ask: HOST[:PORT], or a URL under which its api/ lies,\n" +
         "                         such as https://example.com/updates (default " + kDefaultServerHost + ")\n" +
         "  --current-version V    the version installed: a release that is not newer is not installed\n" +
         "  --channel NAME         the release channel to follow, such as beta (default latest, the stable one)\n" +
         "  --headless             no window: progress and messages on standard error; exit code 0 when up to\n" +
         "                         date or updated, 1 when the update cannot start, 2 when the download failed\n" +
         "                         or was refused, 3 when the installer failed\n" +
         "  --check                only ask the server: one line with the latest version; exit code 0 when it\n" +
         "                         is newer than the current version, 10 when not, 1 on error\n" +
         "  --download-only        no window: fetch and verify the latest release and leave it for the next\n" +
         "                         run, which installs it without fetching it again; exit code 0 when a\n" +
         "                         verified release waits, 10 when up to date, 1 when it cannot start, 2\n" +
         "                         when the download failed\n" +
         "  --relaunch-on-failure  relaunch the product also when the update fails before its installer runs\n" +
         "                         or its window is closed; the product finds updated, up-to-date, failed or\n" +
         "                         cancelled in UPDATER_RESULT, and why in UPDATER_FAILURE\n" +
         "  --no-delta-base        keep no copy of the installed release, from which the next one could be\n" +
         "                         rebuilt by a smaller download (a delta)\n" +
         "  --no-reports           send no report of how the update ended (also UPDATER_NO_REPORTS=1)\n" +
         "  --wait-pid PID         before installing, wait up to 30 s for that process to close (0: none;\n" +
         "                         by default the program that started the updater, unless a shell)\n" +
         "  --help                 this text\n" + "  --version              the updater's version\n" +
         "Environment: XDG_DOWNLOAD_DIR and XDG_STATE_HOME (Linux: where installers and the log go),\n" +
         "UPDATER_LOG_LEVEL (the log's threshold), UPDATER_NO_REPORTS (1: no report of how the update\n" +
         "ended), http_proxy, https_proxy, all_proxy and no_proxy (the\n" +
         "proxy, as curl reads them); UPDATER_RESULT and UPDATER_FAILURE are set for the relaunched product.\n";
}

namespace {

// One pass over the arguments: the request, whether an SKU value is still
// expected at the end, and what --help or --version asks to print (the first
// of them before "--" that is not an option's value).
struct ParsedArguments {
  StartupRequest request;
  // Of the flags for a value still to come, only this one leaves the parser, because no request is
  // usable without its SKU. Another option that stands last without its value leaves its field as
  // it was.
  bool expecting_sku = false;
  std::optional<std::string> information;
};

// Walks the arguments once, with at most one value expected at a time. The branches for an
// expected value come before those for option names, so a value may look like an option: after
// "--server --headless" the server is "--headless" and the headless flag stays off. When an option
// is repeated, the last value counts.
ParsedArguments Parse(const std::vector<std::string>& arguments) {
  ParsedArguments parsed;
  StartupRequest& request = parsed.request;
  bool expecting_server = false;
  bool expecting_version = false;
  bool expecting_channel = false;
  bool expecting_wait_pid = false;
  bool relaunch_mode = false;
  for (const auto& argument : arguments) {
    // Tested first, so that after "--" every argument belongs to the product, even "--help" or a
    // second "--".
    if (relaunch_mode) {
      request.relaunch.push_back(argument);
    } else if (parsed.expecting_sku) {
      request.sku = argument;
      parsed.expecting_sku = false;
    } else if (expecting_server) {
      request.server = argument;
      expecting_server = false;
    } else if (expecting_version) {
      request.current_version = argument;
      expecting_version = false;
    } else if (expecting_channel) {
      request.channel = argument;
      expecting_channel = false;
    } else if (expecting_wait_pid) {
      request.wait_pid = argument;
      expecting_wait_pid = false;
    } else if (argument == "--product-sku") {
      parsed.expecting_sku = true;
    } else if (argument == "--server") {
      expecting_server = true;
    } else if (argument == "--current-version") {
      expecting_version = true;
    } else if (argument == "--channel") {
      expecting_channel = true;
    } else if (argument == "--wait-pid") {
      expecting_wait_pid = true;
    } else if (argument == "--headless") {
      request.headless = true;
    } else if (argument == "--relaunch-on-failure") {
      request.relaunch_on_failure = true;
    } else if (argument == "--no-delta-base") {
      request.keep_delta_base = false;
    } else if (argument == "--no-reports") {
      request.send_reports = false;
    } else if (argument == "--check") {
      request.check = true;
      // Asking for the check alone also means no window, so later code need not test both flags
      // for that; the same holds for the download alone.
      request.headless = true;
    } else if (argument == "--download-only") {
      request.download_only = true;
      request.headless = true;
    } else if (argument == "--") {
      relaunch_mode = true;
    } else if (argument == "--help" && !parsed.information) {
      // A later --help or --version fails the test for an empty answer and falls through to the
      // last branch, which names both so that they do not count as unknown.
      parsed.information = UsageText();
    } else if (argument == "--version" && !parsed.information) {
      parsed.information = std::string("Updater ") + UPDATER_VERSION + "\n";
    } else if (argument.size() > 1 && argument[0] == '-' && argument != "--help" && argument != "--version" &&
               std::find(request.unknown_options.begin(), request.unknown_options.end(), argument) ==
                   request.unknown_options.end()) {
      // Each unknown option is kept once, in the order given, and does not stop the parse. A
      // single "-" and words without a leading dash are passed over.
      request.unknown_options.push_back(argument);
    }
  }
  return parsed;
}

}  // namespace

std::optional<StartupRequest> ReadArguments(const std::vector<std::string>& arguments) {
  ParsedArguments parsed = Parse(arguments);
  // The first test matters when an SKU was already read: "--product-sku a --product-sku" leaves
  // "a" in the request but still waits for a value, and is refused.
  if (parsed.expecting_sku || parsed.request.sku.empty()) return std::nullopt;
  // The move is written out because returning a member of a local variable would otherwise copy
  // it.
  return std::move(parsed.request);
}

std::optional<std::string> InformationRequested(const std::vector<std::string>& arguments) {
  return Parse(arguments).information;
}

// An empty result means the process is to end now, with the outcome already set in `end`.
// Information goes before the request, so --help works without an SKU and ends as done, while a
// missing SKU prints the usage and ends as unable to start.
std::optional<StartupRequest> parseCommandLine(const std::vector<std::string>& arguments, ProcessEnd& end) {
  if (const auto information = InformationRequested(arguments)) {
    std::cout << *information << std::flush;
    end.run.outcome = Outcome::Done;
    return std::nullopt;
  }
  const auto request = ReadArguments(arguments);
  if (!request) {
    std::cout << UsageText() << std::flush;
    end.run.outcome = Outcome::CannotStart;
    return std::nullopt;
  }
  // Handed over before the values of the request are checked, so that a run refused later can
  // still relaunch the product. The two early returns above leave the list as it was.
  end.relaunch_arguments = request->relaunch;
  return request;
}

// The end of a run that was refused before it began. With `relaunch` set, finishProcess starts the
// product again and passes it "failed" as the result; without it, the result stays empty.
RunEnd UnstartedEnd(bool relaunch) {
  RunEnd end;
  end.outcome = Outcome::CannotStart;
  if (relaunch) {
    end.relaunch = true;
    end.result = "failed";
  }
  return end;
}

// Ends in one of three ways: stopped on request, replaced by the product, or a plain exit with the
// code of the outcome. It returns from the relaunch only when that failed.
int finishProcess(const ProcessEnd& end) {
  // A process asked to stop starts nothing, the product included, and
  // sends nothing: its report waits for the next run.
  const int stopped = Host::StopRequestExitCode();
  std::optional<Engine::ReportSender> reports;
  // At most one of these two lines acts: a stopped run stores its report, any other run starts a
  // sender. The sender is started even when there is no report of this run, and all of it depends
  // on send_reports.
  if (end.send_reports && stopped != 0 && end.report) Engine::KeepReport(*end.report);
  if (end.send_reports && stopped == 0) reports.emplace(end.report);
  if (stopped != 0) {
    UPDATER_LOG(Engine::kCategoryUpdateManager, Engine::kLogNotice,
                "Stopped on request, exit code " << stopped);
  } else if (end.run.relaunch && !end.relaunch_arguments.empty()) {
    std::string command_line;
    for (const auto& argument : end.relaunch_arguments) {
      command_line += (command_line.empty() ? "" : " ") + LoggedArgument(argument);
    }
    // The product does not wait long for the report: what is not sent by
    // then is sent by the next run.
    if (reports) reports->WaitFor(kReportWaitBeforeRelaunch);
    // Logged beforehand, since no code here runs after a successful relaunch.
    UPDATER_LOG(Engine::kCategoryUpdateManager, Engine::kLogNotice, "Relaunching " << command_line);
    // Set here, for the product alone: an installer started before never
    // sees it.
    Engine::Platform::Environment environment;
    // An empty text adds no variable, so the product can tell "nothing to say" from a value.
    if (!end.run.result.empty()) environment.emplace_back(kResultVariable, end.run.result);
    if (!end.run.failure.empty()) environment.emplace_back(kFailureVariable, end.run.failure);
    // Takes the raw arguments, not the quoted text for the log. It comes back only when the
    // product could not be started, and then tells why.
    const std::string why = Engine::Platform::ReplaceProcess(end.relaunch_arguments, environment);
    UPDATER_LOG(Engine::kCategoryUpdateManager, Engine::kLogError,
                "Cannot relaunch " << command_line << ": " << why);
    std::cerr << "updater: " << Engine::Escaped("cannot relaunch " + command_line + ": " + why) << std::endl;
    // This code replaces the one of the run: even after a successful update, a failed relaunch
    // ends with 1.
    return 1;
  }
  // The report's task logs: it ends before the log does.
  reports.reset();
  // A run that ended at its command line never started the engine.
  Engine::CLog::Kill();
  // The code of the stop request wins over the outcome, whatever the run had reached by then.
  return stopped != 0 ? stopped : ExitCodeOf(end.run.outcome, end.headless);
}

}  // namespace Vintrel::Updater
