#include "api/Translation.h"

namespace Vintrel::Updates {

using ::Vintrel::UpdateManager::DownloadFailure;
using ::Vintrel::UpdateManager::ProductStatus;
using ::Vintrel::UpdateManager::TransferFailure;

State StateOf(ProductStatus status) {
  switch (status) {
    case ProductStatus::UpToDate:
      return State::UpToDate;
    case ProductStatus::UpdateNeeded:
      return State::UpdateAvailable;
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

Failure FailureOf(const ::Vintrel::UpdateManager::TransferFault& fault) {
  switch (fault.kind) {
    case TransferFailure::None:
      return Failure::None;
    case TransferFailure::Unreachable:
      return Failure::Unreachable;
    case TransferFailure::TimedOut:
      return Failure::TimedOut;
    case TransferFailure::Certificate:
      return Failure::Certificate;
    case TransferFailure::Proxy:
      return Failure::Proxy;
    case TransferFailure::Status:
      return ::Vintrel::UpdateManager::SaysNotFound(fault) ? Failure::NoSuchProduct : Failure::ServerRefused;
    case TransferFailure::BadReply:
      return Failure::BadReply;
    case TransferFailure::BadAddress:
      return Failure::BadAddress;
  }
  return Failure::BadReply;
}

Failure FailureOf(DownloadFailure failure) {
  switch (failure) {
    case DownloadFailure::None:
      return Failure::None;
    case DownloadFailure::Refused:
      return Failure::ServerRefused;
    case DownloadFailure::Unreachable:
      return Failure::Unreachable;
    case DownloadFailure::BadReply:
      return Failure::BadReply;
    case DownloadFailure::Unverified:
      return Failure::Unverified;
    case DownloadFailure::FileError:
      return Failure::FileError;
    case DownloadFailure::UnsupportedAddress:
      return Failure::BadAddress;
    case DownloadFailure::NoSpace:
      return Failure::NoSpace;
    case DownloadFailure::TooSlow:
      return Failure::TooSlow;
    case DownloadFailure::Expired:
      return Failure::Expired;
    case DownloadFailure::Busy:
      return Failure::Busy;
  }
  return Failure::FileError;
}

}  // namespace Vintrel::Updates
