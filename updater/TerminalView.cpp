#include "TerminalView.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "log/Escaped.h"

namespace Vintrel::Updater {

namespace {

// A line drawn in place changes at most this often; the last one, at 100%,
// is drawn at once.
constexpr auto kRedrawEvery = std::chrono::milliseconds(250);
// The speed is a guess until the download has run this long.
constexpr auto kSpeedAfter = std::chrono::seconds(1);

std::string Bytes(double bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  std::size_t unit = 0;
  while (bytes >= 1024 && unit + 1 < std::size(kUnits)) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, kUnits[unit]);
  return text;
}

std::string Duration(double seconds) {
  const auto whole = static_cast<long long>(std::ceil(seconds));
  char text[32];
  if (whole < 60) {
    std::snprintf(text, sizeof text, "%llds", whole);
  } else if (whole < 3600) {
    std::snprintf(text, sizeof text, "%lldm%02llds", whole / 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lldh%02lldm", whole / 3600, whole / 60 % 60);
  }
  return text;
}

int Percent(double fraction) { return static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * 100)); }

}  // namespace

TerminalView::TerminalView(std::ostream& out, bool redraw) : out_(out), redraw_(redraw) {}

std::string TerminalView::DownloadLine(double fraction, std::int64_t done, std::int64_t total,
                                       std::int64_t done_in_elapsed, std::chrono::duration<double> elapsed) {
  // Without a length from the server: the bytes so far, and their speed.
  if (fraction < 0) {
    std::string line = std::string(kDownloading) + "  " + Bytes(static_cast<double>(std::max<std::int64_t>(done, 0)));
    if (elapsed >= kSpeedAfter && done_in_elapsed > 0) {
      line += "  " + Bytes(static_cast<double>(done_in_elapsed) / elapsed.count()) + "/s";
    }
    return line;
  }
  std::string line = std::string(kDownloading) + " " + std::to_string(Percent(fraction)) + "%  " +
                     Bytes(static_cast<double>(done)) + " of " + Bytes(static_cast<double>(total));
  if (elapsed >= kSpeedAfter && done_in_elapsed > 0) {
    const double speed = static_cast<double>(done_in_elapsed) / elapsed.count();
    line += "  " + Bytes(speed) + "/s  " + Duration(static_cast<double>(total - done) / speed) + " left";
  }
  return line;
}

void TerminalView::ShowDownload(double fraction, std::int64_t done, std::int64_t total) {
  const Clock::time_point now = Clock::now();
  // Once the server has sent the file without a length, the bytes are all
  // there is to show, to the end.
  const bool complete = fraction >= 1;
  if (fraction < 0) length_unknown_ = true;
  if (length_unknown_) fraction = -1;
  if (!first_sample_) first_sample_ = std::make_pair(now, done);
  if (redraw_) {
    if (last_draw_ && now - *last_draw_ < kRedrawEvery && !complete) return;
    Draw(DownloadLine(fraction, done, total, done - first_sample_->second, now - first_sample_->first));
    last_draw_ = now;
    return;
  }
  // Without a fraction there is no tenth to pass: one line says it started.
  if (fraction < 0) {
    if (last_tenth_ < 0 && !download_shown_) Draw(kDownloading);
    download_shown_ = true;
    return;
  }
  // Every tenth passed gets its line, also those passed between two polls.
  const int tenth = Percent(fraction) / 10;
  const int first = last_tenth_ < 0 ? tenth : last_tenth_ + 1;
  for (int shown = first; shown <= tenth; ++shown) {
    Draw(std::string(kDownloading) + " " + std::to_string(shown * 10) + "%");
  }
  last_tenth_ = std::max(last_tenth_, tenth);
}

void TerminalView::ShowBusy(int seconds, bool wait_begins) {
  // On a terminal the count goes down in place; elsewhere each wait is one
  // line.
  if (redraw_ || wait_begins) Draw(BusyText(seconds));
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

void TerminalView::ShowFailure(const std::string& message, const std::string& reason) {
  EndLine();
  out_ << message << " " << reason << std::endl;
  End();
}

void TerminalView::ShowInstallFailed(const std::string& message, const std::string& reason,
                                     const std::string& installer) {
  if (ended_) return;
  EndLine();
  out_ << message << " " << reason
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

void TerminalView::EndUnstarted() { End(); }

void TerminalView::End() {
  if (ended_) return;
  ended_ = true;
  juce::JUCEApplicationBase::quit();
}

}  // namespace Vintrel::Updater
