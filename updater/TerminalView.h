// TerminalView: the view of an update run without a window, on standard
// error. On a terminal the progress is one line drawn again in place, with
// the bytes fetched, the speed and the time left; elsewhere (a file, a pipe)
// it is a plain line at each tenth. A failure is written with its reason
// and ends the application at once (the run's outcome gives the exit code a
// script can test); a failed installer's path is written for a manual
// install. Message thread only.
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

  void ShowDownload(double fraction, std::int64_t done, std::int64_t total) override;
  void ShowBusy(int seconds, bool wait_begins) override;
  void ShowInstallStart() override;
  // In the log only.
  void Note(const std::string&) override {}
  void ShowInstall(double fraction) override;
  void ShowUpToDate(const std::string& line) override;
  void ShowFailure(const std::string& message, const std::string& reason) override;
  void ShowInstallFailed(const std::string& message, const std::string& reason, const std::string& installer) override;
  void ShowRestartRequired() override;
  void Finish() override;
  void EndUnstarted() override;

 private:
  using Clock = std::chrono::steady_clock;

  // The progress line's text: the percentage, bytes done and total, and the
  // speed and time left once `elapsed` is long enough to tell them; without
  // a fraction (no length from the server), the bytes and the speed.
  static std::string DownloadLine(double fraction, std::int64_t done, std::int64_t total,
                                  std::int64_t done_in_elapsed, std::chrono::duration<double> elapsed);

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
  // The first progress seen in this run, for the speed.
  std::optional<std::pair<Clock::time_point, std::int64_t>> first_sample_;
  // The last tenth written as a plain line, or -1.
  int last_tenth_ = -1;
  // A plain line without a percentage was written.
  bool download_shown_ = false;
  // The server sent the file without a length.
  bool length_unknown_ = false;
  bool install_shown_ = false;
  bool ended_ = false;
};

}  // namespace Vintrel::Updater
