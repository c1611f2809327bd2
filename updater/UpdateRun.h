// UpdateRun: the update of one product, whichever view shows it: it
// registers the product, downloads its latest installer, installs it
// silently and, once the install has completed, asks for a relaunch. A
// failed silent install leaves the manual install to the view's user.
// It is in one Phase at a time (below), which the timer serves.
// Message thread only, but for the registration: the server's reply is
// awaited on a task of its own, which alone uses the manager until the
// message thread sees it done.
#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Outcome.h"
#include "RunView.h"
#include "TransferRate.h"
#include "core/Events.h"
#include "core/OutcomeReport.h"
#include "core/UpdateFailure.h"
#include "core/UpdateEngine.h"
#include "platform/WatchedProcess.h"

namespace Vintrel::Updater {

class UpdateRun : public Engine::IEventListener<Engine::ProductChangedEvent>, private juce::Timer {
 public:
  // `server` may be empty: the built-in resources server is used then.
  // Releases are installed only when signed by one of `publisher_keys`, if
  // any are given, and only when newer than the version installed: the
  // newer of `current_version` ("0.0" when empty) and the one this updater
  // last installed for the product.
  // With `relaunch_on_failure`, a failure that leaves the installed product
  // as it was relaunches it too, its result "failed".
  // `channel` is the release channel followed; empty for the default.
  // Without `keep_delta_base`, an installed release's file is not kept for
  // the next release's delta.
  UpdateRun(RunView& view, const std::string& sku, const std::string& server, const std::string& current_version,
            std::vector<Engine::TrustedKey> publisher_keys, bool relaunch_on_failure = false,
            const std::string& channel = "", bool keep_delta_base = true);
  ~UpdateRun() override;

  // Registers the product, then starts its download, from the message loop.
  // When the reply is slow (kSlowStart), the view is shown the check. A
  // product up to date has the view told to finish; when no update can start
  // (no release, a system the release does not support, a download that
  // cannot begin) the outcome is CannotStart, and the view is told to end.
  void Start();
  // Registers the product and writes on standard output one line: the
  // latest version and whether it is newer than the installed one, or that
  // its staged rollout has not reached this installation yet (and, for a
  // newer release with notes, a second line saying where they are); then
  // tells the view to finish, the outcome NewerReleased when it is newer and
  // offered, NoNewerRelease when not. CannotStart when no release can be
  // found (the view has been told to end). Downloads nothing.
  void Check();
  // Stops following the product and ends a registration under way (waiting
  // for it); the manager keeps what it does.
  void Stop();
  // The view's user ends the update before any installer ran (the window
  // closed): with relaunch on failure the product starts again, its result
  // "cancelled", and the part downloaded is kept for the next run. Later,
  // and without the option, the run's end stands as it is.
  void Cancel();
  // The manual install, offered after the silent one failed; true when the
  // installer was started.
  bool LaunchInstaller();
  // --download-only, before Start: the release is fetched and verified and
  // left for the next run, which installs it without fetching it again.
  // The outcome is NewerReleased when a verified release waits,
  // NoNewerRelease when the product is up to date; nothing is installed and
  // the product is not relaunched.
  void DownloadOnly() { download_only_ = true; }
  // The installer waits (kProductWait at most) for `product` to close: the
  // product that started the updater. Given before Start.
  void AwaitBeforeInstall(std::unique_ptr<Engine::Platform::WatchedProcess> product);

  void OnEvent(const Engine::ProductChangedEvent& event) override;

  // What the run does for a status of the product (the table in the source
  // says which).
  enum class Step {
    InstallerVanished,
    ShowDownload,
    ResumeDownload,
    EndInError,
    InstallSilently,
    ShowInstall,
    Complete
  };

  // The run's phases: what it does now, and what it waits for.
  enum class Phase {
    // Registering the product: the server's reply is awaited, off the
    // message thread; the deadline is when the view is shown the check.
    Starting,
    // A busy server asked for time: the wait ends at the deadline, then the
    // step it interrupted is taken again.
    WaitingForServer,
    // The installer is fetched and checked; the product is polled.
    Downloading,
    // A download attempt stopped: it starts again at the deadline.
    PausedBeforeRetry,
    // The installer is verified; the product that started the updater has
    // not closed yet. The install goes ahead when it has, or at the deadline.
    WaitingForProduct,
    // An installer runs; the product is polled.
    Installing,
    // The silent install failed: the view offers the manual one, and the
    // product is still polled.
    AwaitingUser,
    // Nothing more happens; end() holds how the run ended.
    Ended,
  };
  Phase phase() const { return phase_; }
  // How the run ended (or stands, while it goes on).
  const RunEnd& end() const { return end_; }
  // The report of how the update ended, for a run that was offered a
  // release whose reply names where reports go; read once the run ended.
  std::optional<Engine::PendingReport> Report() const;

 private:
  // What a poll saw of the product: the next poll comes sooner when it
  // changed.
  struct Seen {
    Engine::ProductStatus status = Engine::ProductStatus::Unknown;
    std::int64_t bytes = 0;
    double install = 0;
  };

  // The timer serves the phase: a poll while downloading or installing, the
  // deadline while waiting.
  void timerCallback() override;
  // Moves to `phase`, with its deadline when it waits for one, and sets the
  // timer for it.
  void enter(Phase phase, std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
  // Polls the product; the next poll comes sooner when something changed.
  void poll();
  // The wait before the next poll after `seen`: kPollMilliseconds when it
  // changed, twice the last wait while it did not, up to
  // kIdlePollMilliseconds.
  int Pace(const Seen& seen);
  Engine::EventSource<Engine::ProductChangedEvent>& changeEvents();
  // What comes after the registration, or after a wait for a busy server.
  enum class AfterWait { Start, Check, Download };

  // Starts registering the product on a task of its own; `then` follows
  // once it is done.
  void beginRegistration(AfterWait then);
  // While registering: once the task is done, what follows; until then, the
  // view is shown the check once the start is slow.
  void tickRegistration();
  // The product as registered. Nothing when the server knows no release for
  // this system (the run cannot start), or was too busy to answer: a wait
  // has begun, then the registration again (or the update has failed).
  Engine::ProductInfo* Registered();
  // Start's work once the product is registered.
  void proceed(Engine::ProductInfo& product);
  // Check's work once the product is registered.
  void answerCheck(const Engine::ProductInfo& product);
  // Waits as long as a busy server asked (see BusyWait), then does `then`.
  // A run waits kMaxBusyWaits times at most: the next busy answer fails the
  // update.
  void waitForBusyServer(const std::optional<std::chrono::seconds>& asked, AfterWait then);
  // While waiting: the count on the view, and at the end what comes next.
  void tickBusyWait();
  // The one place a download starts, first or again: false when the
  // manager refused it.
  bool launch(const Engine::ProductInfo& product, unsigned flags);
  void take(Step step, Engine::ProductInfo& product);
  void ShowDownload(const Engine::ProductInfo& product);
  // The verified installer's silent install: at once, or after the product
  // that started the updater has closed (or kProductWait has passed).
  void installSilently(Engine::ProductInfo& product);
  void launchSilentInstall();
  // While waiting for the product: the install once it has closed or the
  // deadline has come.
  void tickProductWait();
  // The product's name as the release gives it (its SKU without one), and
  // "<name> <version>" of the release its description offers, with the
  // channel when it is not the default.
  static std::string NameOf(const Engine::ProductInfo& product);
  std::string ReleaseOf(const Engine::ProductInfo& product) const;
  // " (beta)" for a channel other than the default; empty for it.
  std::string ChannelText() const;
  // The line that says the latest release has not rolled out to this
  // installation yet.
  std::string RolloutPending(const Engine::ProductInfo& product) const;
  // Whether the server's latest release is older than the version installed.
  bool OffersRollback(const Engine::ProductInfo& product) const;
  // A download or install that ended in error: the install failure once the
  // install has started, otherwise the end of the update.
  void endedInError(const Engine::ProductInfo& product);
  // The reason on standard error and in the log; the outcome CannotStart
  // (with the product's relaunch when asked for), and the view told to end,
  // shown `failure` unless the run only checks.
  void cannotStart(const std::string& why, const Engine::UpdateFailure& failure);
  void productMissing();
  // `text` in the log, and to the view's note.
  void note(const std::string& text);
  // Tells the view that the update failed for `failure` and stops following
  // the product.
  void fail(const std::string& message, const Engine::UpdateFailure& failure);
  // Ends a run that failed before any installer ran, with `outcome`: the
  // product is as it was, and starts again when the run was asked to
  // relaunch it on failure, told why by the word of `kind`.
  void endUnchanged(Outcome outcome, Engine::FailureKind kind);
  // The product is at the latest release: it is to start again, and the
  // view is told that the run has ended (and, when `restart_required`, that
  // a restart of the computer completes the update).
  void completed(bool restart_required = false);
  // A paused download: resumed (after a wait when the server was busy), or
  // given up after attempts that brought nothing.
  void resumeDownload(const Engine::ProductInfo& product);
  // Once the pause after a paused download is over, starts it again.
  void retryDownload();
  // Starts the download again from where the file ends; false when the
  // update failed instead.
  bool launchAgain(const Engine::ProductInfo& product);

  RunView& view_;
  Engine::UpdateEngine engine_;
  // Cleared to end the registration's request.
  std::atomic<int> keep_asking_{1};
  // The registration under way, when one is.
  std::future<void> registration_;
  // Whether the run only checks (Check), which changes nothing and shows no
  // failure but on standard error.
  bool check_only_ = false;
  bool download_only_ = false;
  // The installer is one an earlier run fetched: checked again, not fetched,
  // and no download is shown.
  bool reusing_ = false;
  // The view was shown the check of a slow start.
  bool checking_shown_ = false;
  // "<name> <version>" once the release is known.
  std::string release_;
  TransferRate rate_;
  Engine::ProductKey product_key_;
  // The resources server asked, as messages name it: without the password
  // its user information may carry; and as given, for the report's address.
  std::string server_;
  std::string raw_server_;
  // The version installed (see the constructor).
  std::string current_version_;
  bool relaunch_on_failure_;
  // Empty for the default channel.
  std::string channel_;
  Phase phase_ = Phase::Starting;
  // When the phase's wait ends (WaitingForServer, PausedBeforeRetry).
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  RunEnd end_;
  // For the report: when the run started, whether a release was offered
  // (a download or an install launched), whether an installer was started,
  // whether the user ended the run, and the failure's word.
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  bool offered_ = false;
  bool installer_started_ = false;
  bool completed_ = false;
  bool cancelled_ = false;
  std::string failure_word_;
  Seen seen_;
  // Download attempts in a row that added no byte to the file.
  std::int32_t download_retries_ = 0;
  // The file's size when the current attempt started.
  std::int64_t bytes_at_launch_ = 0;
  // What follows the registration or the wait for a busy server.
  AfterWait after_wait_ = AfterWait::Start;
  int busy_waits_ = 0;
  std::mt19937 jitter_{std::random_device{}()};
  // The product an install waits for; gone once waited for.
  std::unique_ptr<Engine::Platform::WatchedProcess> awaited_;
  std::chrono::steady_clock::time_point wait_began_;
};

}  // namespace Vintrel::Updater
