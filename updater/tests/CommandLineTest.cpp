/*
 * Checks how the updater's arguments are read, judged and acted on. Most cases call the parsing
 * functions directly with tables of arguments. RunUpdater starts the built binary to compare its
 * standard output and exit code, and FinishInChild forks, because finishProcess may replace the
 * process that calls it. Reading and judging are separate steps: ReadArguments picks the values
 * out, and RequestProblem then says what is wrong with a version or a process number. The cases
 * share no state, and those that need files make a TempDir of their own.
 */
#include "CommandLine.h"
#include "ProductWait.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/ChildProcess.h"
#include "support/Scripts.h"
#include "support/TempDir.h"

namespace Vintrel::Updater {
namespace {

using Engine::Testing::ChildProcess;
using Engine::Testing::ReadFile;
using Engine::Testing::TempDir;
using Engine::Testing::WriteRecordingScript;

using Arguments = std::vector<std::string>;

// The version the build defines.
const std::string kVersionLine = std::string("Updater ") + UPDATER_VERSION + "\n";

// The last of a repeated option wins, names are matched by case, and an option takes the next
// argument as its value even when that looks like an option: "--product-sku --server" gives the
// SKU "--server" and no server.
TEST(CommandLine, ReadsTheArgumentTable) {
  const struct {
    Arguments arguments;
    std::optional<std::string> sku;
    std::string server;
    Arguments relaunch;
    // The defaults let a row leave out its last columns; it then expects an empty version and both
    // modes off.
    std::string current_version = "";
    // --headless, --check
    std::pair<bool, bool> modes = {false, false};
  } cases[] = {
      {{}, std::nullopt, "", {}},
      {{"--product-sku"}, std::nullopt, "", {}},
      {{"--product-sku", ""}, std::nullopt, "", {}},
      {{"--server", "h:1"}, std::nullopt, "h:1", {}},
      {{"--product-sku", "A", "--product-sku", "B"}, "B", "", {}},
      {{"--product-sku", "--server"}, "--server", "", {}},
      {{"--product-sku", "A", "--server", "one", "--server", "two"}, "A", "two", {}},
      {{"--product-sku", "A", "--server"}, "A", "", {}},
      {{"--verbose", "--product-sku", "A"}, "A", "", {}},
      {{"--PRODUCT-SKU", "A"}, std::nullopt, "", {}},
      {{"--product-sku", "A", "--", "--server", "x"}, "A", "", {"--server", "x"}},
      {{"--", "--product-sku", "A"}, std::nullopt, "", {"--product-sku", "A"}},
      {{"--current-version", "3.1", "--product-sku", "A"}, "A", "", {}, "3.1"},
      {{"--product-sku", "A", "--current-version"}, "A", "", {}, ""},
      {{"--product-sku", "A", "--", "--current-version", "3.1"}, "A", "", {"--current-version", "3.1"}, ""},
      {{"--headless", "--product-sku", "A"}, "A", "", {}, "", {true, false}},
      {{"--product-sku", "A", "--check"}, "A", "", {}, "", {true, true}},
      {{"--product-sku", "--headless"}, "--headless", "", {}, "", {false, false}},
      {{"--product-sku", "A", "--", "--headless", "--check"}, "A", "", {"--headless", "--check"}, "", {false, false}},
  };
  for (const auto& c : cases) {
    std::string text;
    // Brackets keep empty arguments and blanks visible in a failure message.
    for (const auto& argument : c.arguments) text += "[" + argument + "] ";
    const auto request = ReadArguments(c.arguments);
    ASSERT_EQ(request.has_value(), c.sku.has_value()) << text;
    // Without a usable SKU there is no request, so the other columns of such a row are not
    // compared: the "h:1" beside a lone --server is never looked at.
    if (!request) continue;
    EXPECT_EQ(request->sku, *c.sku) << text;
    EXPECT_EQ(request->server, c.server) << text;
    EXPECT_EQ(request->relaunch, c.relaunch) << text;
    EXPECT_EQ(request->current_version, c.current_version) << text;
    // A row with --check alone expects {true, true}: checking implies headless.
    EXPECT_EQ(std::make_pair(request->headless, request->check), c.modes) << text;
  }
}

// An option this updater does not know is ignored, as a later one may know
// it, but named once, so that a typo does not pass in silence; options
// after "--" are the product's.
TEST(CommandLine, UnknownOptionsAreNamedOnce) {
  // The words after the misspelt options, such as "1.0" and "h", have no leading dash and are not
  // reported. They are not taken as values either, so the version and the server stay empty.
  const auto request = ReadArguments({"--curent-version", "1.0", "--product-sku", "A", "-x", "--curent-version",
                                      "2.0", "--sever", "h", "--", "--product-option"});
  ASSERT_TRUE(request);
  EXPECT_EQ(request->unknown_options, (std::vector<std::string>{"--curent-version", "-x", "--sever"}));
  EXPECT_EQ(request->current_version, "");
  EXPECT_EQ(request->server, "");
  // A lone dash does not count as an unknown option.
  EXPECT_TRUE(ReadArguments({"--product-sku", "A", "--headless", "-"})->unknown_options.empty());
}

TEST(CommandLine, ACurrentVersionMustBeReadableAsTheInstallerStatusReadsVersions) {
  StartupRequest request;
  request.sku = "A";
  // Empty means that no version was given, which is no problem.
  for (const std::string good : {"", "0.0", "2.0", "1.4.1.9", "10.20.30"}) {
    request.current_version = good;
    EXPECT_EQ(RequestProblem(request), std::nullopt) << good;
  }
  // "70000.0" has the right shape and is still refused: each number has an upper bound too.
  for (const std::string bad : {"3", "2.", ".2", "2.0.0.0.1", "v2.0", "2.0-beta", "2,0", " 2.0", "70000.0"}) {
    request.current_version = bad;
    EXPECT_EQ(RequestProblem(request),
              "invalid current version '" + bad + "': two to four numbers separated by dots")
        << bad;
  }
}

TEST(CommandLine, AWaitPidIsAProcessNumberOrZero) {
  // Kept as text, so that a bad value can be quoted back as it was typed. An absent option stays
  // apart from an empty value, which is refused below.
  EXPECT_EQ(ReadArguments({"--product-sku", "A", "--wait-pid", "4242"})->wait_pid, "4242");
  EXPECT_EQ(ReadArguments({"--product-sku", "A"})->wait_pid, std::nullopt);
  EXPECT_EQ(WaitPid("0"), 0);
  EXPECT_EQ(WaitPid("4242"), 4242);
  StartupRequest request;
  request.sku = "A";
  // The last value is all digits but too large for 64 bits, so a test for digits alone would let
  // it through.
  for (const std::string bad : {"", "-1", "12a", " 7", "99999999999999999999"}) {
    request.wait_pid = bad;
    EXPECT_EQ(RequestProblem(request), "invalid --wait-pid '" + bad + "': a process number, or 0 to wait for none")
        << bad;
  }
}

TEST(CommandLine, AShellOrInitIsNotWaitedForAProductIs) {
  for (const std::string name : {"bash", "sh", "cmd.exe", "EXPLORER.EXE", "systemd", "tmux: server"}) {
    EXPECT_TRUE(IsShellOrInit(100, name)) << name;
  }
  // Process 1 counts whatever its name is.
  EXPECT_TRUE(IsShellOrInit(1, "vintrel-product"));
  // "bashful" only begins like a shell: the whole name has to match.
  for (const std::string name : {"vintrel-product", "product.exe", "bashful", ""}) {
    EXPECT_FALSE(IsShellOrInit(100, name)) << name;
  }
}

TEST(CommandLine, HelpAndVersionAreAskedBeforeTheRelaunchArguments) {
  const std::string version = kVersionLine;
  const struct {
    Arguments arguments;
    std::optional<std::string> text;
  } cases[] = {
      {{"--help"}, UsageText()},
      {{"--version"}, version},
      {{"--product-sku", "A", "--version", "--help"}, version},
      {{"--product-sku", "--help"}, std::nullopt},
      {{"--server", "--version", "--product-sku", "A"}, std::nullopt},
      {{"--product-sku", "A", "--", "--help"}, std::nullopt},
      {{"--product-sku", "A"}, std::nullopt},
  };
  // The first of the two options wins when both are given. One standing where a value belongs is
  // that value, so "--product-sku --help" asks for nothing.
  for (const auto& c : cases) {
    std::string text;
    for (const auto& argument : c.arguments) text += "[" + argument + "] ";
    EXPECT_EQ(InformationRequested(c.arguments), c.text) << text;
  }
  const std::string usage = UsageText();
  // Searching backwards from position 0 can only match at the very start of the text.
  EXPECT_EQ(
      usage.rfind("Usage: updater --product-sku SKU [--server HOST] [--current-version V] [--channel NAME]\n"
                  "               [--headless | --check | --download-only] [--relaunch-on-failure] [--no-delta-base]\n"
                  "               [--no-reports] [--wait-pid PID] [-- PRODUCT [ARG ...]]\n",
                  0),
      0u)
      << usage;
  // Every option in the usage line and explained below it.
  const std::string usage_lines = usage.substr(0, usage.find("Examples:"));
  for (const std::string option : {"--server HOST", "--current-version V", "--headless", "--check",
                                   "--relaunch-on-failure", "--no-delta-base", "--no-reports", "--help", "--version"}) {
    // The line break and the blanks tie the match to the option's own explanation; a mention in
    // the usage line would not do.
    EXPECT_NE(usage.find("\n  " + option + " "), std::string::npos) << option;
    EXPECT_NE(usage_lines.find(option), std::string::npos) << option;
  }
  // Examples for the systems it runs on, and the environment it reads.
  EXPECT_NE(usage.find("\"C:\\Program Files\\"), std::string::npos) << usage;
  EXPECT_NE(usage.find(" /opt/"), std::string::npos) << usage;
  EXPECT_EQ(usage.find(".app"), std::string::npos) << usage;
  for (const std::string variable : {"XDG_DOWNLOAD_DIR", "XDG_STATE_HOME", "UPDATER_LOG_LEVEL", "http_proxy",
                                     "https_proxy", "all_proxy", "no_proxy", "UPDATER_RESULT"}) {
    EXPECT_NE(usage.find(variable), std::string::npos) << variable;
  }
}

TEST(CommandLine, RelaunchArgumentsAreKeptAsGivenAndLoggedQuoted) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "\"plain\""}, {"with blank", "\"with blank\""}, {"", "\"\""},
      {"\"quoted\"", "\"quoted\""}, {"\"half", "\"half\""}, {"half\"", "\"half\""},
  };
  // A quote is added only at an end that lacks one: "half gets just the closing quote, and an
  // argument quoted at both ends stays as it is.
  for (const auto& [argument, stored] : cases) EXPECT_EQ(LoggedArgument(argument), stored) << argument;

  // Kept as given: the product gets back exactly what it passed.
  ProcessEnd end;
  parseCommandLine({"--product-sku", "A", "--", "/opt/app", "with blank", ""}, end);
  EXPECT_EQ(end.relaunch_arguments, (Arguments{"/opt/app", "with blank", ""}));
}

// Runs the real binary; its standard output and exit code.
std::pair<std::string, int> RunUpdater(const Arguments& arguments) {
  TempDir dir;
  Arguments argv{UPDATER_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // Standard error goes to a file of its own, so that nothing written there disturbs the
  // comparison of standard output.
  ChildProcess updater(argv, {}, dir / "stdout", dir / "stderr");
  const std::optional<int> code = updater.Wait();
  // -1 stands for a run without an exit code and equals none of the expected ones.
  return {ReadFile(dir / "stdout"), code.value_or(-1)};
}

TEST(CommandLine, ABadCommandLinePrintsTheUsageAndExits1) {
  for (const Arguments& arguments :
       {Arguments{}, Arguments{"--product-sku"}, Arguments{"--server", "h", "--", "--product-sku", "A"}}) {
    // In the third row the SKU comes after "--", so it belongs to the product and the updater has
    // none. The number in the message tells the rows apart: 0, 1 or 5 arguments.
    EXPECT_EQ(RunUpdater(arguments), std::make_pair(UsageText(), 1)) << arguments.size();
  }
}

TEST(CommandLine, HelpAndVersionPrintToStandardOutputAndExit0) {
  EXPECT_EQ(RunUpdater({"--help"}), std::make_pair(UsageText(), 0));
  EXPECT_EQ(RunUpdater({"--version"}), std::make_pair(kVersionLine, 0));
  // Even a complete request only prints the version when --version is among its options.
  EXPECT_EQ(RunUpdater({"--product-sku", "A", "--server", "127.0.0.1:1", "--version"}),
            std::make_pair(kVersionLine, 0));
}

// Runs finishProcess in a child process, which it may replace.
int FinishInChild(const Arguments& relaunch, bool requested) {
  const pid_t child = fork();
  if (child == 0) {
    Arguments arguments{"--product-sku", "A", "--"};
    arguments.insert(arguments.end(), relaunch.begin(), relaunch.end());
    ProcessEnd end;
    parseCommandLine(arguments, end);
    // Set by hand, as no update runs here that could ask for the relaunch.
    end.run.relaunch = requested;
    // Reached only when finishProcess returns. _exit keeps the child from running the test
    // program's exit handlers and from flushing its copied output buffers a second time.
    _exit(finishProcess(end));
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child ended by a signal gives -1, which no test expects.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FinishProcess, RelaunchesTheProductWithItsArguments) {
  TempDir dir;
  const std::string product = dir / "product";
  WriteRecordingScript(product, 0);
  chmod(product.c_str(), 0755);

  EXPECT_EQ(FinishInChild({product, "with blank", "", "\"quoted\"", "--flag"}, true), 0);
  // One argument a line: the empty one shows as an empty line, the quotes arrive untouched, and
  // the program's own path is not among them.
  EXPECT_EQ(ReadFile(product + ".args"), "with blank\n\n\"quoted\"\n--flag\n");
}

TEST(FinishProcess, EndsWithoutRelaunch) {
  TempDir dir;
  const std::string product = dir / "product";
  WriteRecordingScript(product, 0);
  chmod(product.c_str(), 0755);
  EXPECT_EQ(FinishInChild({product}, false), 0);
  // A relaunch without a product has nothing to start and still ends with 0.
  EXPECT_EQ(FinishInChild({}, true), 0);
  EXPECT_EQ(ReadFile(product + ".args"), "") << "nothing was started";
  EXPECT_EQ(FinishInChild({dir / "missing"}, true), 1);
  // An empty program name, unlike an empty list, is a product that cannot be started, so it ends
  // with 1 as the missing file does.
  EXPECT_EQ(FinishInChild({""}, true), 1);
}

}  // namespace
}  // namespace Vintrel::Updater
