#include "UpdateRun.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "CommandLine.h"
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
#include "platform/Process.h"
#include "host/StopRequests.h"

namespace Vintrel::Updater {

using Engine::ProductStatus;

namespace {

constexpr int kPollMilliseconds = 50;
// While a poll sees nothing change, the next comes after twice the wait, up
// to this: a stalled download then costs next to nothing.
constexpr int kIdlePollMilliseconds = 500;
constexpr auto kRetryPause = std::chrono::milliseconds(200);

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

// The sentence the view shows for a failure of `kind`.
std::string Sentence(Engine::FailureKind kind) { return Engine::SentenceOf(kind); }

}  // namespace

UpdateRun::UpdateRun(RunView& view, const std::string& sku, const std::string& server,
                     const std::string& current_version, std::vector<Engine::TrustedKey> publisher_keys,
                     bool relaunch_on_failure)
    : view_(view),
      update_manager_("", ResourcesServer(server)),
      product_key_(sku, kProductType),
      server_(Engine::WithoutPassword(ResourcesServer(server))),
      current_version_(Engine::InstalledVersionOf(sku, current_version)),
      relaunch_on_failure_(relaunch_on_failure) {
  update_manager_.SetPublisherKeys(std::move(publisher_keys));
  // The reply is awaited on the message thread, which a request to stop
  // cannot reach until it returns.
  update_manager_.StopRepliesWhenCleared(&Host::KeepGoing());
}

UpdateRun::~UpdateRun() { Stop(); }

Engine::ProductInfo* UpdateRun::Register(AfterWait then) {
  // Registered at the version installed, which the product gives or this
  // updater recorded ("0.0" when neither: every release counts as newer).
  update_manager_.RegisterProduct(Engine::LocalProductInfo(product_key_, product_key_.id, current_version_));
  // Asked to stop while the server was asked: the reply, cut short, says
  // nothing of the server, and the application ends.
  if (StopRequested()) return nullptr;
  const Engine::TransferFault& fault = update_manager_.ReplyFault();
  if (fault.kind == Engine::TransferFailure::Status && Engine::IsBusyStatus(fault.status)) {
    waitForBusyServer(fault.retry_after, then);
    return nullptr;
  }
  Engine::ProductInfo* product = update_manager_.FindProductInfo(product_key_);
  if (product == nullptr) {
    cannotStart("product '" + product_key_.id + "' is not known");
    return nullptr;
  }
  const ProductStatus status = product->installer.status;
  if (status == ProductStatus::Unknown || status == ProductStatus::Error) {
    cannotStart(Engine::CannotStartText(update_manager_.ReplyFault(), server_, product_key_.id));
    return nullptr;
  }
  if (status == ProductStatus::UnsupportedOS) {
    cannotStart("the latest release of product '" + product_key_.id + "' does not support this system");
    return nullptr;
  }
  return product;
}

bool UpdateRun::Start() {
  download_retries_ = 0;
  return begin();
}

bool UpdateRun::begin() {
  Engine::ProductInfo* registered = Register(AfterWait::Start);
  // Asked to stop while the server was asked: the application ends, and
  // nothing is downloaded.
  if (StopRequested()) return false;
  // The view shows the wait, or the failure after the last one; a run that
  // cannot start has ended.
  if (registered == nullptr) return outcome_ != Outcome::CannotStart;
  Engine::ProductInfo& product = *registered;
  if (OffersRollback(product)) {
    fail(kUpdateFailed, Sentence(Engine::FailureKind::Rollback));
    // The view shows the failure until it ends the run.
    return true;
  }
  if (product.installer.status == ProductStatus::UpToDate) {
    // A release still rolling out to others is as good as none here; the
    // manager has logged why.
    const std::string line = product.rollout_pending
                                 ? RolloutPending(product)
                                 : "Product " + product_key_.id + " is up to date: version " + current_version_ +
                                       " installed, " + product.description.latest_version + " released";
    // Logged as any notice is: only where the threshold admits it.
    if (!product.rollout_pending) UPDATER_LOG(Engine::kCategoryUpdateManager, Engine::kLogNotice, line);
    view_.ShowUpToDate(line);
    // Nothing to install: the product starts again at once.
    result_ = "up-to-date";
    completed();
    return false;
  }
  changeEvents().AddListener(this);
  // What an earlier run left of this very release goes on where it stopped;
  // an installer an earlier run confirmed is never installed unseen, but
  // fetched again from the start.
  const bool confirmed = product.installer.status == ProductStatus::InstallerAvailable;
  if (!update_manager_.LaunchDownload(product_key_, confirmed ? unsigned{Engine::Restart} : 0u)) {
    cannotStart("the download of product '" + product_key_.id + "' could not be started");
    return false;
  }
  // Progress counts from where this attempt started, an earlier run's part
  // included.
  bytes_at_launch_ = product.installer.partial_bytes;
  ShowDownload(product);
  startTimer(kPollMilliseconds);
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
  return Engine::RolloutPendingText(product_key_.id, product.description.latest_version,
                                           product.description.rollout.value_or(""));
}

void UpdateRun::Check() {
  const Engine::ProductInfo* product = Register(AfterWait::Check);
  if (product == nullptr) return;
  if (product->rollout_pending) {
    std::cout << Engine::Escaped(RolloutPending(*product)) << std::endl;
    outcome_ = Outcome::NoNewerRelease;
    view_.Finish();
    return;
  }
  const bool newer = product->installer.status != ProductStatus::UpToDate;
  std::cout << Engine::Escaped("Latest version of " + product_key_.id + ": " +
                                      product->description.latest_version + ", " +
                                      (newer ? "newer than " : "not newer than ") + current_version_)
            << std::endl;
  outcome_ = newer ? Outcome::NewerReleased : Outcome::NoNewerRelease;
  view_.Finish();
}

void UpdateRun::waitForBusyServer(const std::optional<std::chrono::seconds>& asked, AfterWait then) {
  if (busy_waits_ == Engine::kMaxBusyWaits) {
    // A check that could not be made is one that could not start; an update
    // that stays unanswered has failed.
    if (then == AfterWait::Check) {
      cannotStart("the resources server " + server_ + " stayed busy");
    } else {
      fail(kUpdateFailed, Sentence(Engine::FailureKind::Busy));
    }
    return;
  }
  ++busy_waits_;
  const auto total = Engine::BusyWait(asked, std::uniform_real_distribution<double>(0.0, 1.0)(jitter_));
  busy_until_ = std::chrono::steady_clock::now() + total;
  after_wait_ = then;
  const auto seconds = static_cast<int>(std::chrono::ceil<std::chrono::seconds>(total).count());
  UPDATER_LOG(Engine::kCategoryUpdateManager, Engine::kLogNotice,
              "The server is busy; trying again in " << seconds << " s (wait " << busy_waits_ << " of "
                                                     << Engine::kMaxBusyWaits << ")");
  view_.ShowBusy(seconds, true);
  tickBusyWait();
}

void UpdateRun::tickBusyWait() {
  const auto left = *busy_until_ - std::chrono::steady_clock::now();
  if (left > std::chrono::steady_clock::duration::zero()) {
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(left);
    view_.ShowBusy(static_cast<int>(seconds.count()), false);
    // The next tick comes when the count drops.
    const auto next = std::chrono::ceil<std::chrono::milliseconds>(left - (seconds - std::chrono::seconds(1)));
    startTimer(static_cast<int>(std::max<std::chrono::milliseconds::rep>(next.count(), 1)));
    return;
  }
  busy_until_.reset();
  stopTimer();
  switch (after_wait_) {
    case AfterWait::Start:
      begin();
      break;
    case AfterWait::Check:
      Check();
      break;
    case AfterWait::Download:
      try {
        const Engine::ProductInfo& product = update_manager_.GetProductInfo(product_key_);
        if (!launchAgain(product)) return;
        ShowDownload(product);
        startTimer(kPollMilliseconds);
      } catch (const std::out_of_range&) {
        productMissing();
      }
      break;
  }
}

void UpdateRun::cannotStart(const std::string& why) {
  UPDATER_LOG(Engine::kCategoryUpdateManager, Engine::kLogError, "Cannot update: " << why);
  std::cerr << "updater: "
            << Engine::Escaped(why + " (details in " + Engine::CLog::GetInstance()->LogFilePath() + ")")
            << std::endl;
  endUnchanged(Outcome::CannotStart);
  view_.EndUnstarted();
}

void UpdateRun::Stop() {
  stopTimer();
  changeEvents().RemoveListener(this);
}

void UpdateRun::ShowDownload(const Engine::ProductInfo& product) {
  const double fraction = product.downloader->GetProgress();
  const std::int64_t total = product.description.size;
  // Without a length from the server there is no fraction, only the bytes.
  const std::int64_t done = fraction < 0 ? product.downloader->GetBytesDownloaded()
                                         : static_cast<std::int64_t>(fraction * static_cast<double>(total));
  view_.ShowDownload(fraction, done, total);
}

void UpdateRun::OnEvent(const Engine::ProductChangedEvent&) {
  // Once the update has ended, a late change cannot take it up again.
  if (finished_) return;
  Engine::ProductInfo* product = update_manager_.FindProductInfo(product_key_);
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
      fail(kUpdateFailed, Sentence(Engine::FailureKind::InstallerChanged));
      break;
    case Step::ShowDownload:
      ShowDownload(product);
      break;
    case Step::ResumeDownload:
      resumeDownload(product);
      break;
    case Step::EndInError:
      endedInError(product);
      break;
    case Step::InstallSilently:
      if (install_started_) break;
      install_started_ = true;
      // The whole file is there and verified, however far the last poll saw.
      view_.ShowDownload(1, product.description.size, product.description.size);
      update_manager_.LaunchInstaller(product_key_, true, "", "");
      view_.ShowInstallStart();
      break;
    case Step::ShowInstall:
      view_.ShowInstall(product.installer.progress);
      break;
    case Step::Complete: {
      // Removes the installer and its confirm file before the product restarts.
      update_manager_.CancelDownload(product_key_);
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
      completed();
      break;
    }
  }
}

void UpdateRun::resumeDownload(const Engine::ProductInfo& product) {
  // Not an attempt that failed: the server asked for time.
  if (product.downloader->GetFailure() == Engine::DownloadFailure::Busy) {
    stopTimer();
    waitForBusyServer(product.downloader->GetRetryAfter(), AfterWait::Download);
    return;
  }
  const auto on_disk = static_cast<std::int64_t>(Engine::FileSize(product.installer.file));
  const bool progressed = Engine::AttemptProgressed(on_disk, bytes_at_launch_, product.downloader->GetFailure());
  download_retries_ = progressed ? 0 : download_retries_ + 1;
  if (download_retries_ >= Engine::kMaxDownloadRetries) {
    fail(kUpdateFailed, Engine::SentenceOf(Engine::FailureOf(product.downloader->GetFailure())));
    return;
  }
  // Gives a server that just dropped the connection a moment; the message
  // loop goes on meanwhile.
  retry_at_ = std::chrono::steady_clock::now() + kRetryPause;
  startTimer(static_cast<int>(kRetryPause.count()));
}

void UpdateRun::retryDownload() {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*retry_at_ - std::chrono::steady_clock::now());
  if (left.count() > 0) {
    startTimer(static_cast<int>(left.count()));
    return;
  }
  retry_at_.reset();
  const Engine::ProductInfo* product = update_manager_.FindProductInfo(product_key_);
  if (product == nullptr) {
    productMissing();
    return;
  }
  if (launchAgain(*product)) startTimer(kPollMilliseconds);
}

bool UpdateRun::launchAgain(const Engine::ProductInfo& product) {
  if (!update_manager_.LaunchDownload(product_key_, 0)) {
    fail(kUpdateFailed, Sentence(Engine::FailureKind::ResumeRefused));
    return false;
  }
  bytes_at_launch_ = product.installer.partial_bytes;
  return true;
}

void UpdateRun::timerCallback() {
  // The application is about to end: no installer starts, no download
  // begins again.
  if (StopRequested()) {
    Stop();
    return;
  }
  if (busy_until_) {
    tickBusyWait();
    return;
  }
  if (retry_at_) {
    retryDownload();
    return;
  }
  update_manager_.PollStatuses();
  update_manager_.ProcessInstallResults();
  if (finished_) return;
  Engine::ProductInfo* product = update_manager_.FindProductInfo(product_key_);
  if (product == nullptr) {
    productMissing();
    return;
  }
  const ProductStatus status = product->installer.status;
  Pace({status, product->downloader->GetBytesDownloaded(), product->installer.progress.load()});
  const StatusStep* entry = StepFor(status);
  if (entry != nullptr && entry->every_poll) take(entry->step, *product);
}

void UpdateRun::Pace(const Seen& seen) {
  const bool changed = seen.status != seen_.status || seen.bytes != seen_.bytes || seen.install != seen_.install;
  seen_ = seen;
  const int interval = changed ? kPollMilliseconds : std::min(getTimerInterval() * 2, kIdlePollMilliseconds);
  if (interval != getTimerInterval()) startTimer(interval);
}

Engine::EventSource<Engine::ProductChangedEvent>& UpdateRun::changeEvents() { return update_manager_; }

bool UpdateRun::LaunchInstaller() {
  if (StopRequested()) return false;
  update_manager_.RescanProduct(product_key_);
  return update_manager_.LaunchInstaller(product_key_, false, "", "");
}

void UpdateRun::endedInError(const Engine::ProductInfo& product) {
  if (install_started_) {
    // The run goes on: an install the user starts from the view can still
    // complete it.
    outcome_ = Outcome::InstallFailed;
    view_.ShowInstallFailed(product.installer.outcome == Engine::InstallOutcome::Cancelled ? kInstallCancelled
                                                                                                   : kInstallFailed,
                            Engine::SentenceOf(Engine::FailureOf(product.installer)), product.installer.file.string());
  } else if (!finished_) {
    fail(kUpdateFailed, Engine::SentenceOf(Engine::FailureOf(product.downloader->GetFailure())));
  }
}

void UpdateRun::productMissing() {
  note("Error: Product " + product_key_.id + " not found");
  fail(kUpdateFailed, Sentence(Engine::FailureKind::ProductMissing));
}

void UpdateRun::note(const std::string& text) {
  UPDATER_LOG(Engine::kCategoryUpdateManager, Engine::kLogWarning, text);
  view_.Note(text);
}

void UpdateRun::fail(const std::string& message, const std::string& reason) {
  UPDATER_LOG(Engine::kCategoryUpdateManager, Engine::kLogError,
              "Update of " << product_key_.id << " failed: " << reason);
  // Only failures before any installer ran come here.
  endUnchanged(Outcome::DownloadFailed);
  view_.ShowFailure(message, reason);
}

void UpdateRun::endUnchanged(Outcome outcome) {
  outcome_ = outcome;
  finished_ = true;
  stopTimer();
  // Nothing was changed: the product may start as it is.
  if (relaunch_on_failure_) {
    relaunch_ = true;
    result_ = "failed";
  }
}

void UpdateRun::completed(bool restart_required) {
  outcome_ = Outcome::Done;
  relaunch_ = true;
  if (result_.empty()) result_ = "updated";
  finished_ = true;
  stopTimer();
  if (restart_required) {
    view_.ShowRestartRequired();
  } else {
    view_.Finish();
  }
}

}  // namespace Vintrel::Updater
