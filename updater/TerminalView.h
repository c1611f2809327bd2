// TerminalView: the view of an update run without a window, on standard
// error. On a terminal the progress is one line drawn again in place, with
// the bytes fetched, the speed and the time left; elsewhere (a file, a pipe)
// it is a plain line at each tenth. The last line says how the run ended:
// what it installed, that the product is up to date, or why it failed (the
// sentence, then the detail in brackets); a failure ends the application
// at once (the run's outcome gives the exit code a script can test), and a
// failed installer's path is written for a manual install. Message thread
// only.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "RunView.h"

namespace Vintrel::Updater {

class TerminalView : public RunView {
 public:
  // Writes to `out`, redrawing its progress line when `redraw`.
  TerminalView(std::ostream& out, bool redraw);
  // Ends a line still drawn in place, as when the run was stopped from
  // outside.
  ~TerminalView() override;

  // The terminal's lines are a script's: a slow start, the release and its
  // notes add none (the last line names the release).
  void ShowChecking(const std::string&) override {}
  void ShowRelease(const std::string&) override {}
  void ShowNotes(const std::string&) override {}
  void ShowDownload(const DownloadProgress& progress) override;
  void ShowBusy(int seconds, bool wait_begins) override;
  void ShowWaiting(const std::string& line) override;
  void ShowInstallStart() override;
  // In the log only.
  void Note(const std::string&) override {}
  void ShowInstall(double fraction) override;
  void ShowUpToDate(const std::string& line) override;
  void ShowDownloaded(const std::string& line) override;
  void ShowInstalled(const std::string& line) override;
  void ShowFailure(const std::string& message, const ShownFailure& why) override;
  void ShowInstallFailed(const std::string& message, const ShownFailure& why, const std::string& installer) override;
  void ShowRestartRequired() override;
  void Finish() override;
  // The reason is on standard error already; the sentence follows it.
  void EndUnstarted(const std::optional<ShownFailure>& why) override;

 private:
  using Clock = std::chrono::steady_clock;

  // The progress line's text: the message, then the figures.
  static std::string DownloadLine(const DownloadProgress& progress);

  // On a terminal, `text` in place of the current line; elsewhere `text` on
  // a line of its own.
  void Draw(const std::string& text);
  // Ends a line drawn in place, so that what follows starts on a new one.
  void EndLine();
  // Ends the application, once.
  void End();

  std::ostream& out_;
  const bool redraw_;
  // The length of the line drawn in place; 0 when none is open.
  std::size_t open_line_ = 0;
  // The text of that line.
  std::string drawn_;
  std::optional<Clock::time_point> last_draw_;
  // The last tenth written as a plain line, or -1.
  int last_tenth_ = -1;
  // A plain line without a percentage was written.
  bool download_shown_ = false;
  // The file's own size while a delta's patch was shown; 0 otherwise.
  std::int64_t shown_full_size_ = 0;
  // The server sent the file without a length.
  bool length_unknown_ = false;
  bool install_shown_ = false;
  bool ended_ = false;
};

}  // namespace Vintrel::Updater
