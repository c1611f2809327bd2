#include "UpdateRun.h"

#include <chrono>
#include <iostream>
#include <stdexcept>

#include "CommandLine.h"
#include "ProductWait.h"
#include "host/StopRequests.h"
#include "core/UpdateFailure.h"
#include "core/UpdatePolicy.h"
#include "description/Rollout.h"
#include "download/BusyWait.h"
#include "download/HttpHeaderText.h"
#include "foundation/FileDigest.h"
#include "foundation/LocalProductInfo.h"
#include "install/InstalledVersion.h"
#include "log/Escaped.h"
#include "log/Log.h"

namespace Vintrel::Updater {

using Engine::ProductStatus;

namespace {

constexpr int kPollMilliseconds = 50;
// While a poll sees nothing change, the next comes after twice the wait, up
// to this: a stalled download then costs next to nothing.
constexpr int kIdlePollMilliseconds = 500;
constexpr auto kRetryPause = std::chrono::milliseconds(200);
// A reply that takes longer has the view show the check.
constexpr auto kSlowStart = std::chrono::seconds(1);

// What the run does for each status of the product: when the status
// changes, and, for the steps that show progress or an end, at every poll
// too. A status not listed is not one the run waits for.
struct StatusStep {
  ProductStatus status;
  UpdateRun::Step step;
  bool every_poll;
};
constexpr StatusStep kStatusSteps[] = {
    // Nothing is being fetched in this state: the installer that was
    // downloaded, or was about to run, has gone or no longer matches.
    {ProductStatus::UpdateNeeded, UpdateRun::Step::InstallerVanished, false},
    {ProductStatus::DownloadInProgress, UpdateRun::Step::ShowDownload, true},
    {ProductStatus::DownloadPaused, UpdateRun::Step::ResumeDownload, false},
    {ProductStatus::DownloadError, UpdateRun::Step::EndInError, true},
    {ProductStatus::Error, UpdateRun::Step::EndInError, true},
    {ProductStatus::InstallerAvailable, UpdateRun::Step::InstallSilently, false},
    {ProductStatus::InstallInProgress, UpdateRun::Step::ShowInstall, true},
    {ProductStatus::InstallComplete, UpdateRun::Step::Complete, false},
};

const StatusStep* StepFor(ProductStatus status) {
  for (const StatusStep& entry : kStatusSteps) {
    if (entry.status == status) return &entry;
  }
  return nullptr;
}

// A signal or a console's closing has asked the process to stop.
bool StopRequested() { return Host::StopRequestExitCode() != 0; }

// The failure as the views show it.
ShownFailure Shown(const Engine::UpdateFailure& failure) {
  return {Engine::SentenceOf(failure), Engine::DetailOf(failure)};
}

// What the download fetches: its size, and the file's own when that is a
// delta's patch.
DownloadProgress Fetched(const Engine::ProductInfo& product) {
  DownloadProgress progress;
  progress.total = product.downloader->GetTransferSize();
  if (product.downloader->OnDeltaRoute()) progress.full_size = product.description.size;
  return progress;
}

}  // namespace

UpdateRun::UpdateRun(RunView& view, const std::string& sku, const std::string& server,
                     const std::string& current_version, std::vector<Engine::TrustedKey> publisher_keys,
                     bool relaunch_on_failure, const std::string& channel, bool keep_delta_base)
    : view_(view),
      engine_("", ResourcesServer(server)),
      product_key_(sku, kProductType),
      server_(Engine::WithoutPassword(ResourcesServer(server))),
      raw_server_(ResourcesServer(server)),
      current_version_(Engine::InstalledVersionOf(sku, current_version)),
      relaunch_on_failure_(relaunch_on_failure),
      channel_(channel == Engine::kDefaultChannel ? "" : channel) {
  engine_.SetPublisherKeys(std::move(publisher_keys));
  if (!channel_.empty()) engine_.SetChannel(channel_);
  engine_.SetKeepDeltaBase(keep_delta_base);
  // Stop ends a request for the reply at once, rather than waiting for its
  // deadline.
  engine_.StopRepliesWhenCleared(&keep_asking_);
}

UpdateRun::~UpdateRun() { Stop(); }

void UpdateRun::beginRegistration(AfterWait then) {
  after_wait_ = then;
  // Registered at the version installed, which the product gives or this
  // updater recorded ("0.0" when neither: every release counts as newer).
  const Engine::LocalProductInfo local(product_key_, product_key_.id, current_version_);
  // Until the task is done the message thread leaves the manager alone: the
  // Starting phase only looks at the task.
  registration_ = std::async(std::launch::async, [this, local] { engine_.RegisterProduct(local); });
  enter(Phase::Starting, std::chrono::steady_clock::now() + kSlowStart);
  // Asked again after a wait for a busy server: the check is shown again
  // in the wait's place.
  if (checking_shown_) view_.ShowChecking(product_key_.id);
}

void UpdateRun::tickRegistration() {
  if (registration_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    if (!checking_shown_ && std::chrono::steady_clock::now() >= *deadline_) {
      checking_shown_ = true;
      view_.ShowChecking(product_key_.id);
    }
    return;
  }
  registration_.get();
  Engine::ProductInfo* product = Registered();
  if (product == nullptr) return;
  if (after_wait_ == AfterWait::Check) {
    answerCheck(*product);
  } else {
    proceed(*product);
  }
}

Engine::ProductInfo* UpdateRun::Registered() {
  const Engine::TransferFault& fault = engine_.ReplyFault();
  if (fault.kind == Engine::TransferFailure::Status && Engine::IsBusyStatus(fault.status)) {
    waitForBusyServer(fault.retry_after, after_wait_);
    return nullptr;
  }
  Engine::ProductInfo* product = engine_.FindProductInfo(product_key_);
  if (product == nullptr) {
    cannotStart("product '" + product_key_.id + "' is not known", Engine::FailureKind::NotFound);
    return nullptr;
  }
  const ProductStatus status = product->installer.status;
  if (status == ProductStatus::Unknown || status == ProductStatus::Error) {
    // Only a fault of the transfer says more than that there is no release.
    const Engine::UpdateFailure failure = fault.kind == Engine::TransferFailure::None
                                              ? Engine::UpdateFailure(Engine::FailureKind::NotFound)
                                              : Engine::FailureOf(fault);
    cannotStart(Engine::CannotStartText(fault, server_, product_key_.id), failure);
    return nullptr;
  }
  if (status == ProductStatus::UnsupportedOS) {
    cannotStart("the latest release of product '" + product_key_.id + "' does not support this system",
                Engine::FailureKind::UnsupportedSystem);
    return nullptr;
  }
  return product;
}

void UpdateRun::Start() {
  download_retries_ = 0;
  beginRegistration(AfterWait::Start);
}

std::string UpdateRun::NameOf(const Engine::ProductInfo& product) {
  const Engine::ProductDescription& description = product.description;
  if (!description.release_name.empty()) return description.release_name;
  return description.name.empty() ? description.key.id : description.name;
}

std::string UpdateRun::ChannelText() const { return channel_.empty() ? "" : " (" + channel_ + ")"; }

std::string UpdateRun::ReleaseOf(const Engine::ProductInfo& product) const {
  return NameOf(product) + " " + product.description.latest_version + ChannelText();
}

void UpdateRun::proceed(Engine::ProductInfo& product) {
  if (OffersRollback(product)) {
    fail(kUpdateFailed, Engine::FailureKind::Rollback);
    return;
  }
  release_ = ReleaseOf(product);
  if (product.installer.status == ProductStatus::UpToDate) {
    // A release still rolling out to others is as good as none here; the
    // manager has logged why.
    if (product.rollout_pending) {
      view_.ShowUpToDate(RolloutPending(product));
    } else {
      // Logged as any notice is: only where the threshold admits it.
      UPDATER_LOG(Engine::kCategoryUpdateManager, Engine::kLogNotice,
                  "Product " << product_key_.id << " is up to date: version " << current_version_ << " installed, "
                             << product.description.latest_version << " released");
      view_.ShowUpToDate(NameOf(product) + " " + current_version_ + " is up to date.");
    }
    if (download_only_) {
      end_.outcome = Outcome::NoNewerRelease;
      enter(Phase::Ended);
      view_.Finish();
      return;
    }
    // Nothing to install: the product starts again at once.
    end_.result = "up-to-date";
    completed();
    return;
  }
  changeEvents().AddListener(this);
  // What an earlier run left of this very release goes on where it stopped.
  // An installer an earlier run confirmed is never installed unseen: of the
  // release offered now (fetched by --download-only, say), it is checked
  // again as a download is; of any other, fetched again from the start.
  const bool confirmed = product.installer.status == ProductStatus::InstallerAvailable;
  reusing_ = confirmed && engine_.HoldsFetchedRelease(product_key_);
  view_.ShowRelease(release_);
  if (!product.description.release_notes_url.empty()) view_.ShowNotes(product.description.release_notes_url);
  const unsigned flags = reusing_ ? unsigned{Engine::Reuse} : confirmed ? unsigned{Engine::Restart} : 0u;
  if (!launch(product, flags)) {
    cannotStart("the download of product '" + product_key_.id + "' could not be started",
                Engine::FailureKind::FileError);
    return;
  }
  if (!reusing_) {
    ShowDownload(product);
  } else if (!download_only_) {
    view_.ShowInstallStart();
  }
}

bool UpdateRun::launch(const Engine::ProductInfo& product, unsigned flags) {
  // Set first: what the manager reports while it starts belongs to the
  // download.
  enter(Phase::Downloading);
  offered_ = true;
  if (!engine_.LaunchDownload(product_key_, flags)) return false;
  // Progress counts from where this attempt started, an earlier run's part
  // included; the rate, from what this attempt brings.
  bytes_at_launch_ = product.installer.partial_bytes;
  rate_.BeginAttempt(bytes_at_launch_);
  return true;
}

bool UpdateRun::OffersRollback(const Engine::ProductInfo& product) const {
  if (!Engine::OffersRollback(product.description.latest_version, current_version_)) return false;
  UPDATER_LOG(Engine::kCategoryUpdateManager, Engine::kLogError,
              "Refusing release " << product.description.latest_version << " of " << product_key_.id
                                  << ": older than version " << current_version_ << ", installed");
  return true;
}

std::string UpdateRun::RolloutPending(const Engine::ProductInfo& product) const {
  if (product.description.rollout_halted) {
    return Engine::RolloutHaltedText(product_key_.id, product.description.latest_version);
  }
  return Engine::RolloutPendingText(product_key_.id, product.description.latest_version,
                                           product.description.rollout.value_or(""));
}

void UpdateRun::Check() {
  check_only_ = true;
  beginRegistration(AfterWait::Check);
}

void UpdateRun::answerCheck(const Engine::ProductInfo& product) {
  if (product.rollout_pending) {
    std::cout << Engine::Escaped(RolloutPending(product)) << std::endl;
    end_.outcome = Outcome::NoNewerRelease;
    enter(Phase::Ended);
    view_.Finish();
    return;
  }
  const bool newer = product.installer.status != ProductStatus::UpToDate;
  // The run would fetch it only to refuse it: no newer release can be had.
  if (newer) {
    if (const auto refused = engine_.ReleaseFault(product_key_)) {
      const std::string detail = Engine::DetailOf(*refused);
      cannotStart("the latest release " + product.description.latest_version + ChannelText() + " of product '" +
                      product_key_.id +
                      "' would be refused: " + Engine::SentenceOf(*refused) +
                      (detail.empty() ? "" : " (" + detail + ")"),
                  *refused);
      return;
    }
  }
  std::cout << Engine::Escaped("Latest version of " + product_key_.id + ChannelText() + ": " +
                               product.description.latest_version +
                               ", " + (newer ? "newer than " : "not newer than ") + current_version_)
            << std::endl;
  if (newer && !product.description.release_notes_url.empty()) {
    std::cout << Engine::Escaped("Release notes: " + product.description.release_notes_url) << std::endl;
  }
  end_.outcome = newer ? Outcome::NewerReleased : Outcome::NoNewerRelease;
  enter(Phase::Ended);
  view_.Finish();
}

void UpdateRun::waitForBusyServer(const std::optional<std::chrono::seconds>& asked, AfterWait then) {
  if (busy_waits_ == Engine::kMaxBusyWaits) {
    // A check that could not be made is one that could not start; an update
    // that stays unanswered has failed.
    if (then == AfterWait::Check) {
      cannotStart("the resources server " + server_ + " stayed busy", Engine::FailureKind::Busy);
    } else {
      fail(kUpdateFailed, Engine::FailureKind::Busy);
    }
    return;
  }
  ++busy_waits_;
  const auto total = Engine::BusyWait(asked, std::uniform_real_distribution<double>(0.0, 1.0)(jitter_));
  after_wait_ = then;
  const auto seconds = static_cast<int>(std::chrono::ceil<std::chrono::seconds>(total).count());
  UPDATER_LOG(Engine::kCategoryUpdateManager, Engine::kLogNotice,
              "The server is busy; trying again in " << seconds << " s (wait " << busy_waits_ << " of "
                                                     << Engine::kMaxBusyWaits << ")");
  view_.ShowBusy(seconds, true);
  enter(Phase::WaitingForServer, std::chrono::steady_clock::now() + total);
}

void UpdateRun::tickBusyWait() {
  const auto left = *deadline_ - std::chrono::steady_clock::now();
  if (left > std::chrono::steady_clock::duration::zero()) {
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(left);
    view_.ShowBusy(static_cast<int>(seconds.count()), false);
    // The next tick comes when the count drops.
    const auto next = std::chrono::ceil<std::chrono::milliseconds>(left - (seconds - std::chrono::seconds(1)));
    startTimer(static_cast<int>(std::max<std::chrono::milliseconds::rep>(next.count(), 1)));
    return;
  }
  switch (after_wait_) {
    case AfterWait::Start:
    case AfterWait::Check:
      beginRegistration(after_wait_);
      break;
    case AfterWait::Download:
      try {
        const Engine::ProductInfo& product = engine_.GetProductInfo(product_key_);
        if (launchAgain(product)) ShowDownload(product);
      } catch (const std::out_of_range&) {
        productMissing();
      }
      break;
  }
}

void UpdateRun::cannotStart(const std::string& why, const Engine::UpdateFailure& failure) {
  UPDATER_LOG(Engine::kCategoryUpdateManager, Engine::kLogError, "Cannot update: " << why);
  std::cerr << "updater: "
            << Engine::Escaped(why + " (details in " + Engine::CLog::GetInstance()->LogFilePath() + ")")
            << std::endl;
  endUnchanged(Outcome::CannotStart, failure.kind);
  view_.EndUnstarted(check_only_ ? std::nullopt : std::optional<ShownFailure>(Shown(failure)));
}

void UpdateRun::Stop() {
  stopTimer();
  // First: the registration's task may fire the manager's events.
  keep_asking_ = 0;
  if (registration_.valid()) registration_.wait();
  changeEvents().RemoveListener(this);
}

void UpdateRun::Cancel() {
  switch (phase_) {
    case Phase::Starting:
    case Phase::WaitingForServer:
    case Phase::Downloading:
    case Phase::PausedBeforeRetry:
    case Phase::WaitingForProduct:
      break;
    // An installer runs or ran: the product may be changed already.
    case Phase::Installing:
    case Phase::AwaitingUser:
    case Phase::Ended:
      return;
  }
  UPDATER_LOG(Engine::kCategoryUpdateManager, Engine::kLogNotice,
              "The update of " << product_key_.id << " was ended by its user; a part downloaded is kept");
  cancelled_ = true;
  if (!relaunch_on_failure_) return;
  Stop();
  end_.outcome = Outcome::DownloadFailed;
  end_.relaunch = true;
  end_.result = "cancelled";
  end_.failure = Engine::kCancelledWord;
  enter(Phase::Ended);
}

void UpdateRun::ShowDownload(const Engine::ProductInfo& product) {
  DownloadProgress progress = Fetched(product);
  progress.fraction = product.downloader->GetProgress();
  // Without a length from the server (or the release) there is no share of
  // it to count, only the bytes.
  progress.done = progress.fraction < 0 || progress.total <= 0
                      ? product.downloader->GetBytesDownloaded()
                      : static_cast<std::int64_t>(progress.fraction * static_cast<double>(progress.total));
  rate_.Sample(std::chrono::steady_clock::now(), progress.done);
  progress.rate = rate_.Rate();
  view_.ShowDownload(progress);
}

void UpdateRun::OnEvent(const Engine::ProductChangedEvent&) {
  // Once the update has ended, a late change cannot take it up again.
  if (phase_ == Phase::Ended) return;
  Engine::ProductInfo* product = engine_.FindProductInfo(product_key_);
  if (product == nullptr) {
    productMissing();
    return;
  }
  const ProductStatus status = product->installer.status;
  if (const StatusStep* entry = StepFor(status)) {
    take(entry->step, *product);
  } else {
    note("Update status not handled: " + std::to_string(static_cast<std::int32_t>(status)));
  }
}

void UpdateRun::take(Step step, Engine::ProductInfo& product) {
  switch (step) {
    case Step::InstallerVanished:
      fail(kUpdateFailed, Engine::FailureKind::InstallerChanged);
      break;
    case Step::ShowDownload:
      if (!reusing_) ShowDownload(product);
      break;
    case Step::ResumeDownload:
      resumeDownload(product);
      break;
    case Step::EndInError:
      endedInError(product);
      break;
    case Step::InstallSilently:
      // Once: the manual install's rescan reads the installer as available
      // again.
      if (phase_ != Phase::Downloading) break;
      installSilently(product);
      break;
    case Step::ShowInstall:
      view_.ShowInstall(product.installer.progress);
      break;
    case Step::Complete: {
      // Removes the installer and its confirm file before the product restarts.
      engine_.CancelDownload(product_key_);
      std::string error;
      if (!Engine::RecordInstalledVersion(product_key_.id, product.description.latest_version, error)) {
        UPDATER_LOG(Engine::kCategoryUpdateManager, Engine::kLogWarning,
                    "Cannot record version " << product.description.latest_version << " of " << product_key_.id
                                             << " as installed: " << error);
      }
      if (product.installer.outcome == Engine::InstallOutcome::RestartRequired) {
        UPDATER_LOG(Engine::kCategoryUpdateManager, Engine::kLogNotice,
                    "Product " << product_key_.id << " is installed; a restart of the computer completes the update");
        completed(true);
        break;
      }
      view_.ShowInstalled("Installed " + release_ + ".");
      completed();
      break;
    }
  }
}

void UpdateRun::installSilently(Engine::ProductInfo& product) {
  if (!reusing_) {
    // The whole file is there and verified, however far the last poll saw.
    DownloadProgress whole = Fetched(product);
    whole.fraction = 1;
    whole.done = whole.total;
    whole.rate = rate_.Rate();
    view_.ShowDownload(whole);
  }
  if (download_only_) {
    UPDATER_LOG(Engine::kCategoryUpdateManager, Engine::kLogNotice,
                "Release " << product.description.latest_version << " of " << product_key_.id << " is in "
                           << product.installer.file.string() << ", verified; the next run installs it");
    view_.ShowDownloaded("Downloaded " + release_ + "; it is installed at the next start.");
    end_.outcome = Outcome::NewerReleased;
    enter(Phase::Ended);
    view_.Finish();
    return;
  }
  if (awaited_ && !awaited_->Ended()) {
    UPDATER_LOG(Engine::kCategoryUpdateManager, Engine::kLogNotice,
                "Waiting up to " << kProductWait.count() << " s for " << Engine::Escaped(awaited_->Name())
                                 << " (process " << awaited_->Pid() << ") to close before the install");
    view_.ShowWaiting(WaitingText(*awaited_));
    wait_began_ = std::chrono::steady_clock::now();
    enter(Phase::WaitingForProduct, wait_began_ + kProductWait);
    return;
  }
  awaited_.reset();
  launchSilentInstall();
}

void UpdateRun::launchSilentInstall() {
  enter(Phase::Installing);
  if (engine_.LaunchInstaller(product_key_, true, "", "")) installer_started_ = true;
  view_.ShowInstallStart();
}

void UpdateRun::tickProductWait() {
  const auto now = std::chrono::steady_clock::now();
  const bool ended = awaited_->Ended();
  if (!ended && now < *deadline_) return;
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - wait_began_).count();
  if (ended) {
    UPDATER_LOG(Engine::kCategoryUpdateManager, Engine::kLogNotice,
                Engine::Escaped(awaited_->Name()) << " (process " << awaited_->Pid() << ") closed after "
                                                  << waited / 1000 << "." << waited % 1000 / 100 << " s");
  } else {
    UPDATER_LOG(Engine::kCategoryUpdateManager, Engine::kLogWarning,
                Engine::Escaped(awaited_->Name())
                    << " (process " << awaited_->Pid() << ") has not closed after " << kProductWait.count()
                    << " s; the install goes ahead");
  }
  awaited_.reset();
  launchSilentInstall();
}

void UpdateRun::AwaitBeforeInstall(std::unique_ptr<Engine::Platform::WatchedProcess> product) {
  awaited_ = std::move(product);
}

void UpdateRun::resumeDownload(const Engine::ProductInfo& product) {
  // Not an attempt that failed: the server asked for time.
  if (product.downloader->GetFailure() == Engine::DownloadFailure::Busy) {
    waitForBusyServer(product.downloader->GetRetryAfter(), AfterWait::Download);
    return;
  }
  // A delta's part counts as the file's would.
  const auto on_disk = static_cast<std::int64_t>(Engine::FileSize(product.installer.file) +
                                                 Engine::FileSize(product.installer.PatchPath()));
  const bool progressed = Engine::AttemptProgressed(on_disk, bytes_at_launch_, product.downloader->GetFailure());
  download_retries_ = progressed ? 0 : download_retries_ + 1;
  if (download_retries_ >= Engine::kMaxDownloadRetries) {
    fail(kUpdateFailed, Engine::FailureOf(product.downloader->GetFailure(), product.downloader->GetFault()));
    return;
  }
  // Gives a server that just dropped the connection a moment; the message
  // loop goes on meanwhile.
  enter(Phase::PausedBeforeRetry, std::chrono::steady_clock::now() + kRetryPause);
}

void UpdateRun::retryDownload() {
  const Engine::ProductInfo* product = engine_.FindProductInfo(product_key_);
  if (product == nullptr) {
    productMissing();
    return;
  }
  launchAgain(*product);
}

bool UpdateRun::launchAgain(const Engine::ProductInfo& product) {
  if (!launch(product, 0)) {
    fail(kUpdateFailed, Engine::FailureKind::ResumeRefused);
    return false;
  }
  return true;
}

void UpdateRun::enter(Phase phase, std::optional<std::chrono::steady_clock::time_point> deadline) {
  phase_ = phase;
  deadline_ = deadline;
  switch (phase_) {
    case Phase::Starting:
    case Phase::Downloading:
    case Phase::WaitingForProduct:
    case Phase::Installing:
    case Phase::AwaitingUser:
      startTimer(kPollMilliseconds);
      break;
    case Phase::WaitingForServer:
      tickBusyWait();
      break;
    case Phase::PausedBeforeRetry: {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now());
      startTimer(static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 1)));
      break;
    }
    case Phase::Ended:
      stopTimer();
      break;
  }
}

void UpdateRun::timerCallback() {
  // The application is about to end: no installer starts, no download
  // begins again.
  if (StopRequested()) {
    Stop();
    return;
  }
  switch (phase_) {
    case Phase::Starting:
      tickRegistration();
      break;
    case Phase::WaitingForServer:
      tickBusyWait();
      break;
    case Phase::PausedBeforeRetry:
      // A timer may fire a little early.
      if (std::chrono::steady_clock::now() < *deadline_) {
        enter(Phase::PausedBeforeRetry, deadline_);
        break;
      }
      retryDownload();
      break;
    case Phase::WaitingForProduct:
      tickProductWait();
      break;
    case Phase::Downloading:
    case Phase::Installing:
    case Phase::AwaitingUser:
      poll();
      break;
    case Phase::Ended:
      stopTimer();
      break;
  }
}

void UpdateRun::poll() {
  const Phase polled = phase_;
  engine_.PollStatuses();
  engine_.ProcessInstallResults();
  // The events of the poll moved the run on, and set the timer for what
  // follows.
  if (phase_ != polled) return;
  Engine::ProductInfo* product = engine_.FindProductInfo(product_key_);
  if (product == nullptr) {
    productMissing();
    return;
  }
  const ProductStatus status = product->installer.status;
  const int interval = Pace({status, product->downloader->GetBytesDownloaded(), product->installer.progress.load()});
  const StatusStep* entry = StepFor(status);
  if (entry != nullptr && entry->every_poll) take(entry->step, *product);
  if (phase_ == polled && interval != getTimerInterval()) startTimer(interval);
}

int UpdateRun::Pace(const Seen& seen) {
  const bool changed = seen.status != seen_.status || seen.bytes != seen_.bytes || seen.install != seen_.install;
  seen_ = seen;
  return changed ? kPollMilliseconds : std::min(getTimerInterval() * 2, kIdlePollMilliseconds);
}

Engine::EventSource<Engine::ProductChangedEvent>& UpdateRun::changeEvents() { return engine_; }

bool UpdateRun::LaunchInstaller() {
  if (StopRequested()) return false;
  engine_.RescanProduct(product_key_);
  if (!engine_.LaunchInstaller(product_key_, false, "", "")) return false;
  installer_started_ = true;
  enter(Phase::Installing);
  return true;
}

void UpdateRun::endedInError(const Engine::ProductInfo& product) {
  if (reusing_ && phase_ == Phase::Downloading) {
    // Changed since an earlier run fetched it: fetched again, as any
    // download that failed its checks would be by the next run.
    UPDATER_LOG(Engine::kCategoryUpdateManager, Engine::kLogWarning,
                "The installer an earlier run fetched fails its checks now; it is fetched again");
    reusing_ = false;
    if (launch(product, Engine::Restart)) {
      ShowDownload(product);
      return;
    }
  }
  if (phase_ == Phase::Installing || phase_ == Phase::AwaitingUser) {
    // The run goes on: an install the user starts from the view can still
    // complete it. Polls go on at their pace while the failure stands.
    end_.outcome = Outcome::InstallFailed;
    if (phase_ == Phase::Installing) enter(Phase::AwaitingUser);
    const Engine::UpdateFailure failure = Engine::FailureOf(product.installer);
    failure_word_ = Engine::WordOf(failure.kind);
    UPDATER_LOG(Engine::kCategoryUpdateManager, Engine::kLogError,
                "Install of " << product_key_.id << " failed: " << Engine::SentenceOf(failure) << " ("
                              << Engine::DetailOf(failure) << ")");
    view_.ShowInstallFailed(product.installer.outcome == Engine::InstallOutcome::Cancelled ? kInstallCancelled
                                                                                                   : kInstallFailed,
                            Shown(failure), product.installer.file.string());
  } else if (phase_ != Phase::Ended) {
    fail(kUpdateFailed, Engine::FailureOf(product.downloader->GetFailure(), product.downloader->GetFault()));
  }
}

void UpdateRun::productMissing() {
  note("Error: Product " + product_key_.id + " not found");
  fail(kUpdateFailed, Engine::FailureKind::ProductMissing);
}

void UpdateRun::note(const std::string& text) {
  UPDATER_LOG(Engine::kCategoryUpdateManager, Engine::kLogWarning, text);
  view_.Note(text);
}

void UpdateRun::fail(const std::string& message, const Engine::UpdateFailure& failure) {
  const ShownFailure shown = Shown(failure);
  UPDATER_LOG(Engine::kCategoryUpdateManager, Engine::kLogError,
              "Update of " << product_key_.id << " failed: " << shown.sentence
                           << (shown.detail.empty() ? "" : " (" + shown.detail + ")"));
  // Only failures before any installer ran come here.
  endUnchanged(Outcome::DownloadFailed, failure.kind);
  view_.ShowFailure(message, shown);
}

void UpdateRun::endUnchanged(Outcome outcome, Engine::FailureKind kind) {
  end_.outcome = outcome;
  failure_word_ = Engine::WordOf(kind);
  enter(Phase::Ended);
  // Nothing was changed: the product may start as it is.
  if (relaunch_on_failure_) {
    end_.relaunch = true;
    end_.result = "failed";
    end_.failure = Engine::WordOf(kind);
  }
}

void UpdateRun::completed(bool restart_required) {
  completed_ = true;
  end_.outcome = Outcome::Done;
  end_.relaunch = true;
  if (end_.result.empty()) end_.result = "updated";
  enter(Phase::Ended);
  if (restart_required) {
    view_.ShowRestartRequired();
  } else {
    view_.Finish();
  }
}

std::optional<Engine::PendingReport> UpdateRun::Report() const {
  // A release fetched for later is reported by the run that installs it.
  if (!offered_ || check_only_ || (download_only_ && end_.outcome == Outcome::NewerReleased)) return std::nullopt;
  const Engine::ProductInfo* product = engine_.FindProductInfo(product_key_);
  if (product == nullptr || product->description.report_url.empty()) return std::nullopt;
  const auto url = Engine::ReportUrl(raw_server_, product->description.report_url);
  if (!url) {
    UPDATER_LOG(Engine::kCategoryUpdateManager, Engine::kLogWarning,
                "No outcome report: the release's report_url makes no http or https URL");
    return std::nullopt;
  }
  Engine::OutcomeReport report;
  report.sku = product_key_.id;
  report.platform = Engine::Platform::kPlatformName;
  report.from_version = current_version_;
  report.to_version = product->description.latest_version;
  if (completed_) {
    report.outcome = "updated";
  } else if (phase_ == Phase::Installing) {
    // Closed while the installer still runs: how it ends is not known here.
    return std::nullopt;
  } else if (!cancelled_ && !failure_word_.empty()) {
    report.outcome = "failed";
    report.failure = failure_word_;
  } else {
    // Ended by the user (the window closed, a signal) before anything failed.
    report.outcome = "cancelled";
    report.failure = Engine::kCancelledWord;
  }
  if (installer_started_) report.installer_exit_code = product->installer.exit_code.load();
  report.bytes = product->downloader->GetBytesMoved();
  report.delta = product->downloader->OnDeltaRoute();
  report.seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_).count();
  return Engine::PendingReport{*url, Engine::ReportJson(report)};
}

}  // namespace Vintrel::Updater
