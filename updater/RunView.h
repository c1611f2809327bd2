// RunView: what an update run shows of itself, on the window's panel or as
// lines on a terminal. The run decides what happens; the view decides how
// it is shown and when the application ends after the run has ended.
// Message thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Vintrel::Updater {

constexpr char kChecking[] = "Checking for updates...";
constexpr char kDownloading[] = "Downloading latest version...";
constexpr char kInstalling[] = "Install in progress...";
constexpr char kUpdateFailed[] = "Update failed.";
constexpr char kInstallFailed[] = "Install failed.";
constexpr char kInstallCancelled[] = "Install cancelled.";
constexpr char kRestartRequired[] = "Installed. Restart the computer to complete the update.";

// "Server busy, trying again in N s".
inline std::string BusyText(int seconds) { return "Server busy, trying again in " + std::to_string(seconds) + " s"; }

// Where a download stands.
struct DownloadProgress {
  // Of `total` bytes; below 0 while the server sends the file without a
  // length, `done` still counting the bytes.
  double fraction = 0;
  std::int64_t done = 0;
  std::int64_t total = 0;
  // The bytes per second this run receives, smoothed; nothing until that can
  // be told.
  std::optional<double> rate;
  // While a delta is fetched instead of the file: the file's own size
  // (`total` being the patch's); 0 otherwise.
  std::int64_t full_size = 0;
};

// Why the update failed, as a view shows it: the sentence for the user,
// and what the component that saw it said, for the log and the terminal.
struct ShownFailure {
  std::string sentence;
  std::string detail;
};

class RunView {
 public:
  virtual ~RunView() = default;

  // The server's reply is slow to come: the run checks for an update of
  // `product` (its SKU: nothing else is known before the reply).
  virtual void ShowChecking(const std::string& product) = 0;
  // The release the run installs: "<name> <version>".
  virtual void ShowRelease(const std::string& release) = 0;
  // The release carries notes: where they can be opened (a file:// or a
  // web URL).
  virtual void ShowNotes(const std::string& location) = 0;
  // The download is under way.
  virtual void ShowDownload(const DownloadProgress& progress) = 0;
  // A busy server asked the run to wait: it asks again in `seconds`. Called
  // with `wait_begins` as each wait begins, then whenever the count drops.
  virtual void ShowBusy(int seconds, bool wait_begins) = 0;
  // The verified installer waits for the product that started the updater
  // to close: `line` says so ("Waiting for <name> to close...").
  virtual void ShowWaiting(const std::string& line) = 0;
  // The verified installer has been handed over to run; nothing of its
  // progress is known yet.
  virtual void ShowInstallStart() = 0;
  // The installer runs; `fraction` is below 0 while its progress is unknown.
  virtual void ShowInstall(double fraction) = 0;
  // The product is already at the latest release: `line` says so.
  virtual void ShowUpToDate(const std::string& line) = 0;
  // --download-only: the release is fetched and verified, for the next run
  // to install; `line` says which. Finish follows.
  virtual void ShowDownloaded(const std::string& line) = 0;
  // The release is installed: `line` says which ("Installed <release>.").
  // Finish follows.
  virtual void ShowInstalled(const std::string& line) = 0;
  // The update has ended in failure: `message` ("Update failed.") and why.
  // The view ends the application once it has been shown.
  virtual void ShowFailure(const std::string& message, const ShownFailure& why) = 0;
  // The silent install failed or was cancelled: `message` ("Install
  // failed." or "Install cancelled."), why, and `installer`, kept for a
  // manual install.
  virtual void ShowInstallFailed(const std::string& message, const ShownFailure& why,
                                 const std::string& installer) = 0;
  // The update is installed, and a restart of the computer completes it:
  // kRestartRequired is shown, then the view ends the application.
  virtual void ShowRestartRequired() = 0;
  // The run has nothing more to show: the view ends the application.
  virtual void Finish() = 0;
  // A text the run writes for its own developers (a status it does not
  // follow, a product it lost), already in the log. The window writes it on
  // standard output; a view without a window writes nothing there, for
  // standard output is its caller's.
  virtual void Note(const std::string& text) = 0;
  // The update could not start (its reason is on standard error). With
  // `why`, a view that has shown itself already shows it as a failed
  // update before it ends the application; otherwise it ends it at once.
  virtual void EndUnstarted(const std::optional<ShownFailure>& why) = 0;
};

}  // namespace Vintrel::Updater
