/*
 * Narrows the engine's statuses and failure kinds to the smaller public enumerations. Several
 * inner values share one public value, so the way back is lost, and code that needs the finer
 * reason must look at the engine's own value. A transfer fault and a downloader are first reduced
 * to a failure kind by FailureOf, then go through the same switch, so each kind has one public
 * meaning.
 */
#include "api/Translation.h"

namespace Vintrel::Updates {

using ::Vintrel::Engine::DownloadFailure;
using ::Vintrel::Engine::FailureKind;
using ::Vintrel::Engine::ProductStatus;

State StateOf(ProductStatus status) {
  switch (status) {
    case ProductStatus::UpToDate:
      return State::UpToDate;
    case ProductStatus::UpdateNeeded:
      return State::UpdateAvailable;
    // Queued and running downloads look alike to the caller, and Check leaves both alone.
    case ProductStatus::WaitingForOtherDownloads:
    case ProductStatus::DownloadInProgress:
      return State::Downloading;
    case ProductStatus::DownloadPaused:
      return State::Paused;
    case ProductStatus::InstallerAvailable:
      return State::ReadyToInstall;
    case ProductStatus::InstallerStart:
    case ProductStatus::InstallInProgress:
      return State::Installing;
    case ProductStatus::InstallComplete:
      return State::Installed;
    // Three causes end in one state; Report in UpdateManager.cpp looks at the engine's status
    // again to give each its own failure.
    case ProductStatus::DownloadError:
    case ProductStatus::UnsupportedOS:
    case ProductStatus::Error:
      return State::Failed;
    // Nothing here uninstalls.
    case ProductStatus::Unknown:
    case ProductStatus::UninstallerStart:
    case ProductStatus::UninstallInProgress:
    case ProductStatus::UninstallComplete:
      break;
  }
  return State::Unknown;
}

// A kind with no case here would come out as None, which Check takes for no failure, so a new kind
// needs its case.
Failure PublicFailureOf(FailureKind kind) {
  switch (kind) {
    case FailureKind::None:
      return Failure::None;
    case FailureKind::Unreachable:
      return Failure::Unreachable;
    case FailureKind::TimedOut:
      return Failure::TimedOut;
    case FailureKind::Certificate:
      return Failure::Certificate;
    case FailureKind::Proxy:
      return Failure::Proxy;
    case FailureKind::ServerError:
      return Failure::ServerRefused;
    case FailureKind::NotFound:
    case FailureKind::ProductMissing:
      return Failure::NoSuchProduct;
    case FailureKind::BadReply:
      return Failure::BadReply;
    case FailureKind::BadAddress:
      return Failure::BadAddress;
    case FailureKind::Busy:
      return Failure::Busy;
    case FailureKind::TooSlow:
      return Failure::TooSlow;
    // An older release than the one installed is refused as an unverified
    // one is: it never runs.
    case FailureKind::Unverified:
    case FailureKind::Unsigned:
    case FailureKind::Rollback:
      return Failure::Unverified;
    case FailureKind::Expired:
      return Failure::Expired;
    case FailureKind::NoSpace:
      return Failure::NoSpace;
    case FailureKind::FileError:
    case FailureKind::ResumeRefused:
      return Failure::FileError;
    case FailureKind::UnsupportedSystem:
      return Failure::UnsupportedSystem;
    case FailureKind::InstallerChanged:
    case FailureKind::InstallFailed:
    case FailureKind::InstallNotStarted:
    case FailureKind::InstallCancelled:
    case FailureKind::InstallBusy:
    case FailureKind::FileInUse:
      return Failure::InstallFailed;
  }
  return Failure::None;
}

Failure PublicFailureOf(const ::Vintrel::Engine::TransferFault& fault) {
  return PublicFailureOf(::Vintrel::Engine::FailureOf(fault).kind);
}

// May give None for a download that did fail; Report then puts FileError in its place when the
// status is DownloadError.
Failure PublicFailureOf(const ::Vintrel::Engine::BackgroundDownloader& downloader) {
  return PublicFailureOf(::Vintrel::Engine::FailureOf(downloader.GetFailure(), downloader.GetFault()).kind);
}

}  // namespace Vintrel::Updates
