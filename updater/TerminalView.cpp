#include "TerminalView.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "DownloadFigures.h"
#include "log/Escaped.h"

namespace Vintrel::Updater {

namespace {

// A line drawn in place changes at most this often; the last one, at 100%,
// is drawn at once.
constexpr auto kRedrawEvery = std::chrono::milliseconds(250);

int Percent(double fraction) { return static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * 100)); }

// "Update failed." as the head of a line that goes on: "Update failed:".
std::string Headline(const std::string& message) {
  return !message.empty() && message.back() == '.' ? message.substr(0, message.size() - 1) + ":" : message;
}

// The sentence, then what the component that saw the failure said.
std::string Explained(const ShownFailure& why) {
  return why.sentence + (why.detail.empty() ? "" : " (" + Engine::Escaped(why.detail) + ")");
}

std::string Mebibytes(std::int64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

// What a delta saves, after the line's figures.
std::string DeltaNote(const DownloadProgress& progress) {
  if (progress.full_size <= 0) return "";
  return " (delta, " + Mebibytes(progress.total) + " of " + Mebibytes(progress.full_size) + ")";
}

}  // namespace

TerminalView::TerminalView(std::ostream& out, bool redraw) : out_(out), redraw_(redraw) {}

std::string TerminalView::DownloadLine(const DownloadProgress& progress) {
  std::string line = kDownloading;
  const std::vector<std::string> figures = ProgressFigures(progress);
  // Without a length the bytes stand apart from the message.
  if (progress.fraction < 0) line += " ";
  for (std::size_t i = 0; i < figures.size(); ++i) line += (i == 0 ? " " : "  ") + figures[i];
  return line + DeltaNote(progress);
}

void TerminalView::ShowDownload(const DownloadProgress& shown) {
  const Clock::time_point now = Clock::now();
  DownloadProgress progress = shown;
  // A delta given up for the whole file is another download: its tenths
  // are counted anew.
  if (progress.full_size != shown_full_size_) {
    shown_full_size_ = progress.full_size;
    last_tenth_ = -1;
    download_shown_ = false;
  }
  // Once the server has sent the file without a length, the bytes are all
  // there is to show, to the end.
  const bool complete = progress.fraction >= 1;
  if (progress.fraction < 0) length_unknown_ = true;
  if (length_unknown_) progress.fraction = -1;
  const double fraction = progress.fraction;
  if (redraw_) {
    if (last_draw_ && now - *last_draw_ < kRedrawEvery && !complete) return;
    Draw(DownloadLine(progress));
    last_draw_ = now;
    return;
  }
  // Without a fraction there is no tenth to pass: one line says it started.
  if (fraction < 0) {
    if (last_tenth_ < 0 && !download_shown_) Draw(kDownloading + DeltaNote(progress));
    download_shown_ = true;
    return;
  }
  // Every tenth passed gets its line, also those passed between two polls.
  const int tenth = Percent(fraction) / 10;
  const int first = last_tenth_ < 0 ? tenth : last_tenth_ + 1;
  for (int shown_tenth = first; shown_tenth <= tenth; ++shown_tenth) {
    Draw(std::string(kDownloading) + " " + std::to_string(shown_tenth * 10) + "%" + DeltaNote(progress));
  }
  last_tenth_ = std::max(last_tenth_, tenth);
}

void TerminalView::ShowBusy(int seconds, bool wait_begins) {
  // On a terminal the count goes down in place; elsewhere each wait is one
  // line.
  if (redraw_ || wait_begins) Draw(BusyText(seconds));
}

void TerminalView::ShowWaiting(const std::string& line) {
  // The download's last line stays.
  EndLine();
  Draw(line);
  EndLine();
}

void TerminalView::ShowInstallStart() { ShowInstall(-1); }

void TerminalView::ShowInstall(double fraction) {
  const bool first = !install_shown_;
  install_shown_ = true;
  if (!redraw_) {
    if (first) Draw(kInstalling);
    return;
  }
  // The download's last line stays, with its size and speed.
  if (first) EndLine();
  Draw(fraction >= 0 ? std::string(kInstalling) + " " + std::to_string(Percent(fraction)) + "%" : kInstalling);
}

void TerminalView::ShowUpToDate(const std::string& line) {
  EndLine();
  out_ << Engine::Escaped(line) << std::endl;
}

void TerminalView::ShowDownloaded(const std::string& line) { ShowInstalled(line); }

void TerminalView::ShowInstalled(const std::string& line) {
  EndLine();
  out_ << Engine::Escaped(line) << std::endl;
}

void TerminalView::ShowFailure(const std::string& message, const ShownFailure& why) {
  EndLine();
  out_ << Headline(message) << " " << Explained(why) << std::endl;
  End();
}

void TerminalView::ShowInstallFailed(const std::string& message, const ShownFailure& why,
                                     const std::string& installer) {
  if (ended_) return;
  EndLine();
  out_ << Headline(message) << " " << Explained(why)
       << " The installer is kept for a manual install: " << Engine::Escaped(installer) << std::endl;
  End();
}

void TerminalView::ShowRestartRequired() {
  EndLine();
  out_ << kRestartRequired << std::endl;
  End();
}

TerminalView::~TerminalView() { EndLine(); }

void TerminalView::Finish() {
  EndLine();
  End();
}

void TerminalView::Draw(const std::string& text) {
  if (!redraw_) {
    out_ << text << std::endl;
    return;
  }
  if (open_line_ != 0 && text == drawn_) return;
  drawn_ = text;
  // Blanks over what a longer line left, instead of an escape sequence that
  // not every console reads.
  out_ << '\r' << text << std::string(open_line_ > text.size() ? open_line_ - text.size() : 0, ' ') << std::flush;
  open_line_ = text.size();
}

void TerminalView::EndLine() {
  if (open_line_ == 0) return;
  out_ << std::endl;
  open_line_ = 0;
}

void TerminalView::EndUnstarted(const std::optional<ShownFailure>& why) {
  if (why) {
    EndLine();
    out_ << Headline(kUpdateFailed) << " " << why->sentence << std::endl;
  }
  End();
}

void TerminalView::End() {
  if (ended_) return;
  ended_ = true;
  juce::JUCEApplicationBase::quit();
}

}  // namespace Vintrel::Updater
