// Why an update failed, one vocabulary for every front end: a kind, the
// detail in the words of the component that saw it, and the HTTP status or
// installer exit code where there is one. Each kind is worded once, in the
// table of UpdateFailure.cpp: the sentence the window and the terminal show,
// and the word the relaunched product is given. The public interface maps
// each kind to its own (api/Translation).
#pragma once

#include <string>
#include <utility>

#include "download/DownloadRequest.h"
#include "download/TransferFault.h"
#include "install/Installer.h"

namespace Vintrel::Engine {

enum class FailureKind {
  None = 0,
  // Replies and downloads.
  Unreachable,
  TimedOut,
  Certificate,
  Proxy,
  ServerError,
  NotFound,
  BadReply,
  BadAddress,
  Busy,
  TooSlow,
  // The file is not the one described: its size or MD5 differ.
  Unverified,
  // The file is as described, but no trusted publisher signed it.
  Unsigned,
  Expired,
  NoSpace,
  FileError,
  // The update's own refusals.
  UnsupportedSystem,
  Rollback,
  InstallerChanged,
  ProductMissing,
  ResumeRefused,
  // Installs.
  InstallFailed,
  InstallNotStarted,
  InstallCancelled,
  InstallBusy,
  // A file the installer or the unpack needs is held by another program;
  // the detail is the sentence that names it.
  FileInUse,
};
// One past the last kind, for tables and tests.
constexpr int kFailureKinds = static_cast<int>(FailureKind::FileInUse) + 1;

struct UpdateFailure {
  UpdateFailure() = default;
  // A kind alone reads as a failure of that kind, without detail or code.
  UpdateFailure(FailureKind failure_kind, std::string failure_detail = {}, int failure_code = 0)
      : kind(failure_kind), detail(std::move(failure_detail)), code(failure_code) {}

  FailureKind kind = FailureKind::None;
  std::string detail;
  // The HTTP status, or the installer's exit code; 0 when there is none.
  int code = 0;
};

// The word a product relaunched after the user ended the update finds.
constexpr char kCancelledWord[] = "cancelled";

// Where a failure happened, as one value.
UpdateFailure FailureOf(const TransferFault& fault);
UpdateFailure FailureOf(DownloadFailure failure);
// A download's failure with the fault of its last transfer, which tells a
// refusal or a connection that failed more precisely (a certificate, a
// proxy, a 404) and carries the library's detail.
UpdateFailure FailureOf(DownloadFailure failure, const TransferFault& fault);
// An install that did not complete: its outcome and exit code.
UpdateFailure FailureOf(const Installer& installer);

// The sentence the window and the terminal show for the failure: its cause
// in plain words and, where there is one, what to do.
std::string SentenceOf(const UpdateFailure& failure);
// What the component that saw it said: the HTTP status or the installer's
// exit code, then the detail; empty when there is nothing. For the log and
// the terminal, after the sentence.
std::string DetailOf(const UpdateFailure& failure);
// The one word that names the kind for the relaunched product.
const char* WordOf(FailureKind kind);

// Why no release could be had from `server` for `sku`, for a run that
// cannot start: only the server's own word says that there is no release.
std::string CannotStartText(const TransferFault& fault, const std::string& server, const std::string& sku);

}  // namespace Vintrel::Engine
