#include "core/UpdateFailure.h"

#include <Poco/Net/HTTPResponse.h>

#include "platform/Process.h"

namespace Vintrel::Engine {

namespace {

struct Wording {
  FailureKind kind;
  // Shown under "Update failed." (or the install's failure); "%d" stands
  // for the failure's code.
  const char* sentence;
  const char* word;
};

// Every kind once.
constexpr Wording kWordings[] = {
    {FailureKind::None, "", "none"},
    {FailureKind::Unreachable, "The server stopped answering.", "unreachable"},
    {FailureKind::TimedOut, "The server stopped answering.", "unreachable"},
    {FailureKind::Certificate, "The server stopped answering.", "certificate"},
    {FailureKind::Proxy, "The server stopped answering.", "proxy"},
    {FailureKind::ServerError, "The server refused the download.", "server-error"},
    {FailureKind::NotFound, "The server refused the download.", "not-found"},
    {FailureKind::BadReply, "The server's reply could not be used.", "server-error"},
    {FailureKind::BadAddress, "The download address is not supported.", "bad-address"},
    {FailureKind::Busy, "The server is busy.", "busy"},
    {FailureKind::TooSlow, "The server sent the download too slowly.", "too-slow"},
    {FailureKind::Unverified, "The download could not be verified.", "damaged"},
    {FailureKind::Expired, "The release information has expired.", "expired"},
    {FailureKind::NoSpace, "There is not enough free disk space for the download.", "no-space"},
    {FailureKind::FileError, "The download could not be saved.", "file-error"},
    {FailureKind::UnsupportedSystem, "The latest release does not support this system.", "unsupported-system"},
    {FailureKind::Rollback, "The server offers an older release than the one installed.", "rollback"},
    {FailureKind::InstallerChanged, "The downloaded installer is missing or was changed.", "damaged"},
    {FailureKind::ProductMissing, "The product is no longer known.", "not-found"},
    {FailureKind::ResumeRefused, "The download could not be resumed.", "file-error"},
    {FailureKind::InstallFailed, "The installer ended with exit code %d.", "install-failed"},
    {FailureKind::InstallNotStarted, "The installer could not be started.", "install-failed"},
    {FailureKind::InstallCancelled, "The installer was cancelled.", "cancelled"},
    {FailureKind::InstallBusy, "Another installation is still in progress.", "install-failed"},
};
static_assert(sizeof(kWordings) / sizeof(kWordings[0]) == kFailureKinds, "every failure kind is worded");

// The row of `kind`, found by its kind so that no row depends on its
// place; the first row (None) for a value outside the enum.
const Wording& WordingOf(FailureKind kind) {
  for (const Wording& row : kWordings) {
    if (row.kind == kind) return row;
  }
  return kWordings[0];
}

}  // namespace

UpdateFailure FailureOf(const TransferFault& fault) {
  switch (fault.kind) {
    case TransferFailure::None:
      return {};
    case TransferFailure::Unreachable:
      return {FailureKind::Unreachable, fault.detail};
    case TransferFailure::TimedOut:
      return {FailureKind::TimedOut, fault.detail};
    case TransferFailure::Certificate:
      return {FailureKind::Certificate, fault.detail};
    case TransferFailure::Proxy:
      return {FailureKind::Proxy, fault.detail};
    case TransferFailure::Status:
      if (SaysNotFound(fault)) return {FailureKind::NotFound, fault.detail, fault.status};
      return {FailureKind::ServerError, fault.detail, fault.status};
    case TransferFailure::BadReply:
      return {FailureKind::BadReply, fault.detail};
    case TransferFailure::BadAddress:
      return {FailureKind::BadAddress, fault.detail};
  }
  return {FailureKind::BadReply, fault.detail};
}

UpdateFailure FailureOf(DownloadFailure failure) {
  switch (failure) {
    case DownloadFailure::None:
      return {};
    case DownloadFailure::Refused:
      return {FailureKind::ServerError};
    case DownloadFailure::Unreachable:
      return {FailureKind::Unreachable};
    case DownloadFailure::BadReply:
      return {FailureKind::BadReply};
    case DownloadFailure::Unverified:
      return {FailureKind::Unverified};
    case DownloadFailure::FileError:
      return {FailureKind::FileError};
    case DownloadFailure::UnsupportedAddress:
      return {FailureKind::BadAddress};
    case DownloadFailure::NoSpace:
      return {FailureKind::NoSpace};
    case DownloadFailure::TooSlow:
      return {FailureKind::TooSlow};
    case DownloadFailure::Expired:
      return {FailureKind::Expired};
    case DownloadFailure::Busy:
      return {FailureKind::Busy};
  }
  return {FailureKind::Unreachable};
}

UpdateFailure FailureOf(const Installer& installer) {
  switch (installer.outcome.load()) {
    case InstallOutcome::Cancelled:
      return {FailureKind::InstallCancelled, "", installer.exit_code};
    case InstallOutcome::Busy:
      return {FailureKind::InstallBusy, "", installer.exit_code};
    default:
      break;
  }
  const int code = installer.exit_code;
  if (code == Platform::kNotStarted) return {FailureKind::InstallNotStarted};
  return {FailureKind::InstallFailed, "", code};
}

std::string SentenceOf(const UpdateFailure& failure) {
  std::string sentence = WordingOf(failure.kind).sentence;
  const auto code = sentence.find("%d");
  if (code != std::string::npos) sentence.replace(code, 2, std::to_string(failure.code));
  return sentence;
}

const char* WordOf(FailureKind kind) { return WordingOf(kind).word; }

std::string CannotStartText(const TransferFault& fault, const std::string& server, const std::string& sku) {
  const std::string no_release = "no release of product '" + sku + "' could be found on the resources server " + server;
  switch (fault.kind) {
    case TransferFailure::Unreachable:
    case TransferFailure::TimedOut:
      return "cannot reach the resources server " + server + ": " + fault.detail;
    case TransferFailure::Certificate:
      return "the resources server " + server + " failed the certificate check: " + fault.detail;
    case TransferFailure::Proxy:
      return "the proxy " + fault.proxy + " (from " + fault.proxy_source + ") failed on the way to the resources server " +
             server + ": " + fault.detail;
    case TransferFailure::Status:
      if (SaysNotFound(fault)) return no_release;
      return "the resources server " + server + " answered " + std::to_string(fault.status) + " (" +
             Poco::Net::HTTPResponse::getReasonForStatus(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(fault.status)) +
             ")";
    case TransferFailure::BadReply:
      return "the resources server " + server + " sent " + fault.detail;
    case TransferFailure::BadAddress:
      return "the resources server's address " + server + " makes no URL: " + fault.detail;
    case TransferFailure::None:
      break;
  }
  return no_release;
}

}  // namespace Vintrel::Engine
