/*
 * Brings the failures of transfers, downloads and installers down to one UpdateFailure, and turns
 * that into text. The FailureOf overloads choose the kind and carry along whatever detail and code
 * the source has. SentenceOf and WordOf then look the kind up in one table of wordings, while
 * DetailOf builds its text from the code and the detail. CannotStartText skips this path and reads
 * the transfer fault directly, because its message also names the server, the product and the
 * proxy.
 */
#include "core/UpdateFailure.h"

#include <Poco/Net/HTTPResponse.h>

#include "platform/Process.h"

namespace Vintrel::Engine {

namespace {

// Ties a kind to its two texts. The rows are constant and point at literals, so the texts last as
// long as the program.
struct Wording {
  FailureKind kind;
  // The cause in plain words and, where the user can do something, what.
  const char* sentence;
  // Coarser than the sentence, since kinds may share it: Unreachable and TimedOut both give
  // "unreachable", Unverified and InstallerChanged both give "damaged".
  const char* word;
};

// Every kind once.
constexpr Wording kWordings[] = {
    {FailureKind::None, "", "none"},
    {FailureKind::Unreachable, "The update server cannot be reached. Check the internet connection, then try again.",
     "unreachable"},
    {FailureKind::TimedOut, "The update server stopped answering. Try again later.", "unreachable"},
    {FailureKind::Certificate,
     "The server's certificate is not trusted. Check the computer's date and any proxy that inspects secure "
     "connections.",
     "certificate"},
    {FailureKind::Proxy, "The proxy server failed on the way to the update server. Check the proxy settings.",
     "proxy"},
    {FailureKind::ServerError, "The server refused the download. Try again later.", "server-error"},
    {FailureKind::NotFound, "The server does not have the update. Try again later.", "not-found"},
    {FailureKind::BadReply, "The server's reply could not be used. Try again later.", "server-error"},
    {FailureKind::BadAddress, "The update's address is not one the updater can use.", "bad-address"},
    {FailureKind::Busy, "The server is busy. Try again in a few minutes.", "busy"},
    {FailureKind::TooSlow, "The download was too slow. Check the internet connection, then try again.", "too-slow"},
    {FailureKind::Unverified, "The download was damaged. The next update fetches it again.", "damaged"},
    {FailureKind::Unsigned, "The release is not signed by its publisher.", "unsigned"},
    {FailureKind::Expired, "The release information has expired. Check the computer's date.", "expired"},
    {FailureKind::NoSpace, "There is not enough free disk space for the download. Free some space, then try again.",
     "no-space"},
    {FailureKind::FileError, "The download could not be saved. Check that the Downloads folder can be written.",
     "file-error"},
    {FailureKind::UnsupportedSystem, "The latest release does not support this system.", "unsupported-system"},
    {FailureKind::Rollback, "The server offers an older release than the one installed.", "rollback"},
    {FailureKind::InstallerChanged, "The downloaded installer is missing or was changed. The next update fetches it again.",
     "damaged"},
    {FailureKind::ProductMissing, "The product is no longer known.", "not-found"},
    {FailureKind::ResumeRefused, "The download could not be resumed. Try again later.", "file-error"},
    {FailureKind::InstallFailed, "The installer reported an error.", "install-failed"},
    {FailureKind::InstallNotStarted, "The installer could not be started.", "install-failed"},
    {FailureKind::InstallCancelled, "The installer was cancelled.", kCancelledWord},
    {FailureKind::InstallBusy, "Another installation is still in progress. Try again once it has finished.",
     "install-failed"},
    {FailureKind::FileInUse, "A file the update replaces is in use by another program. Close it, then try again.",
     "install-failed"},
};
// This compares counts only. A kind entered twice while another is left out would still pass, so
// the rule of one row for each kind has to be kept by hand.
static_assert(sizeof(kWordings) / sizeof(kWordings[0]) == kFailureKinds, "every failure kind is worded");

// The row of `kind`, found by its kind so that no row depends on its
// place; the first row (None) for a value outside the enum.
const Wording& WordingOf(FailureKind kind) {
  for (const Wording& row : kWordings) {
    if (row.kind == kind) return row;
  }
  // This relies on the None row staying first in the table; its sentence is empty and its word is
  // "none".
  return kWordings[0];
}

}  // namespace

// Keeps the transfer's detail for every fault but None. Only an HTTP status also brings a code.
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
      // The status travels as the failure's code, which DetailOf later prints: status 503 with the
      // detail "busy" becomes "HTTP 503: busy".
      if (SaysNotFound(fault)) return {FailureKind::NotFound, fault.detail, fault.status};
      return {FailureKind::ServerError, fault.detail, fault.status};
    case TransferFailure::BadReply:
      return {FailureKind::BadReply, fault.detail};
    case TransferFailure::BadAddress:
      return {FailureKind::BadAddress, fault.detail};
  }
  // Reached only by a value outside the enum. The switch has no default, so a compiler that warns
  // about unhandled enumerators can point out a new one.
  return {FailureKind::BadReply, fault.detail};
}

// Passes on the kind alone, as a DownloadFailure has neither detail nor status.
UpdateFailure FailureOf(DownloadFailure failure) {
  switch (failure) {
    case DownloadFailure::None:
      return {};
    case DownloadFailure::Refused:
      // Without a status, a missing file cannot be told from any other refusal; the overload that
      // also takes the transfer fault can give NotFound.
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
    case DownloadFailure::Unsigned:
      return {FailureKind::Unsigned};
  }
  return {FailureKind::Unreachable};
}

// Prefers the transfer's fault for the three failures that come from the exchange with the server.
// For the others, such as NoSpace or Unverified, the fault is ignored, so that it cannot hide the
// real cause.
UpdateFailure FailureOf(DownloadFailure failure, const TransferFault& fault) {
  switch (failure) {
    // The transfer's own fault says more, when it is one of these.
    case DownloadFailure::Refused:
    case DownloadFailure::Unreachable:
    case DownloadFailure::BadReply:
      // With no fault recorded, the download's own failure decides. Refused with a 503 status
      // fault gives ServerError with code 503; Refused with kind None gives a plain ServerError.
      if (fault.kind != TransferFailure::None) return FailureOf(fault);
      break;
    default:
      break;
  }
  return FailureOf(failure);
}

// Meant for an installer already known to have failed: there is no result for success, and
// whatever matches no earlier test ends as InstallFailed. The outcome is tested first, then a file
// in use, then the exit code.
UpdateFailure FailureOf(const Installer& installer) {
  switch (installer.outcome.load()) {
    case InstallOutcome::Cancelled:
      return {FailureKind::InstallCancelled, "", installer.exit_code};
    case InstallOutcome::Busy:
      return {FailureKind::InstallBusy, "", installer.exit_code};
    default:
      break;
  }
  // A file in use is something the user can act on, so it goes ahead of the exit code, which is
  // dropped. The text becomes the detail, which SentenceOf shows as the sentence.
  if (!installer.in_use.empty()) return {FailureKind::FileInUse, installer.in_use};
  const int code = installer.exit_code;
  // kNotStarted is a marker and not a code an installer returned, so it is not passed on as one.
  if (code == Platform::kNotStarted) return {FailureKind::InstallNotStarted};
  return {FailureKind::InstallFailed, "", code};
}

std::string SentenceOf(const UpdateFailure& failure) {
  // Which file and which program: the sentence itself.
  if (failure.kind == FailureKind::FileInUse && !failure.detail.empty()) return failure.detail;
  return WordingOf(failure.kind).sentence;
}

// Joins the labelled code and the detail: InstallFailed with code 1603 and no detail gives "exit
// code 1603". The result is empty when neither is there.
std::string DetailOf(const UpdateFailure& failure) {
  std::string detail;
  // Zero stands for no code, so neither "HTTP 0" nor "exit code 0" is ever written.
  if (failure.code != 0) {
    switch (failure.kind) {
      case FailureKind::ServerError:
      case FailureKind::NotFound:
        detail = "HTTP " + std::to_string(failure.code);
        break;
      case FailureKind::InstallFailed:
      case FailureKind::InstallCancelled:
      case FailureKind::InstallBusy:
        detail = "exit code " + std::to_string(failure.code);
        break;
      // For other kinds the number has no label that would explain it, so it is left out.
      default:
        break;
    }
  }
  // A file in use has its detail as its sentence already.
  if (!failure.detail.empty() && failure.kind != FailureKind::FileInUse) {
    // The separator is added only after a code; a detail on its own starts the text.
    detail += (detail.empty() ? "" : ": ") + failure.detail;
  }
  return detail;
}

const char* WordOf(FailureKind kind) { return WordingOf(kind).word; }

std::string CannotStartText(const TransferFault& fault, const std::string& server, const std::string& sku) {
  // Shared by two cases: a status that says not found, and a request that was answered without
  // naming the product.
  const std::string no_release = "no release of product '" + sku + "' could be found on the resources server " + server;
  switch (fault.kind) {
    case TransferFailure::Unreachable:
    case TransferFailure::TimedOut:
      return "cannot reach the resources server " + server + ": " + fault.detail;
    case TransferFailure::Certificate:
      return "the resources server " + server + " failed the certificate check: " + fault.detail;
    case TransferFailure::Proxy:
      // Names the proxy and where its setting came from, so that the reader knows which setting to
      // change.
      return "the proxy " + fault.proxy + " (from " + fault.proxy_source + ") failed on the way to the resources server " +
             server + ": " + fault.detail;
    case TransferFailure::Status:
      if (SaysNotFound(fault)) return no_release;
      // The number is followed by its standard reason phrase, as in "answered 503 (Service
      // Unavailable)".
      return "the resources server " + server + " answered " + std::to_string(fault.status) + " (" +
             Poco::Net::HTTPResponse::getReasonForStatus(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(fault.status)) +
             ")";
    case TransferFailure::BadReply:
      return "the resources server " + server + " sent " + fault.detail;
    case TransferFailure::BadAddress:
      return "the resources server's address " + server + " makes no URL: " + fault.detail;
    // No transfer fault means the server did reply, so what is missing is the release itself.
    case TransferFailure::None:
      break;
  }
  return no_release;
}

}  // namespace Vintrel::Engine
