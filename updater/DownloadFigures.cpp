/*
 * Turns a download's byte counts, rate and fraction into the short texts shown to the user. Sizes,
 * amounts and rates go through the same two steps: a unit is picked from a table by magnitude,
 * then the number is written in it. ProgressFigures puts the figures in a fixed order and BarTexts
 * picks them out by position, so the two must change together.
 */
#include "DownloadFigures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Vintrel::Updater {

namespace {

struct Unit {
  double bytes;
  const char* name;
  // Whether a tenth matters: always in MB and GB, in kB below ten.
  bool tenths;
};
// UnitOf relies on the ascending order: it keeps the last entry not larger than the amount. The
// choice comes before rounding, so 999999 bytes stays in kB and reads "1000 kB".
constexpr Unit kUnits[] = {{1, "B", false}, {1e3, "kB", false}, {1e6, "MB", true}, {1e9, "GB", true}};

const Unit& UnitOf(double bytes) {
  const Unit* chosen = &kUnits[0];
  for (const Unit& unit : kUnits) {
    if (bytes >= unit.bytes) chosen = &unit;
  }
  return *chosen;
}

// `bytes` in `unit`; with a tenth as the unit wants it for `magnitude`
// bytes, so that two figures of one amount read alike.
std::string Number(double bytes, const Unit& unit, double magnitude) {
  // The decision follows `magnitude`, not `bytes`: 1234 of 45000 bytes reads "1 of 45 kB", while
  // 1234 alone reads "1.2 kB".
  const bool tenths = unit.tenths || (unit.bytes > 1 && magnitude / unit.bytes < 10);
  char text[32];
  std::snprintf(text, sizeof text, tenths ? "%.1f" : "%.0f", bytes / unit.bytes);
  return text;
}

// Beside the percentage, between figures: a middle dot in the window.
constexpr char kDot[] = " \xc2\xb7 ";

bool Known(const DownloadProgress& progress) { return progress.rate && *progress.rate > 0; }

}  // namespace

std::string PercentText(double fraction) {
  // Rounded down, so 0.999 reads "99%" and "100%" waits for the full fraction.
  return std::to_string(static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * 100))) + "%";
}

std::string SizeText(double bytes) {
  const Unit& unit = UnitOf(bytes);
  return Number(bytes, unit, bytes) + " " + unit.name;
}

std::string AmountText(std::int64_t done, std::int64_t total) {
  const double whole = static_cast<double>(total);
  const Unit& unit = UnitOf(whole);
  return Number(static_cast<double>(done), unit, whole) + " of " + Number(whole, unit, whole) + " " + unit.name;
}

std::string RateText(double bytes_per_second) { return SizeText(bytes_per_second) + "/s"; }

std::string TimeLeftText(double seconds) {
  // Rounded up at each step: 59.2 s becomes 60 and reads "1 min left", 61 s reads "2 min left",
  // and 7201 s gives 121 minutes, "2 h 1 min left".
  const auto whole = static_cast<long long>(std::ceil(std::max(seconds, 0.0)));
  if (whole < 60) return std::to_string(whole) + " s left";
  const long long minutes = (whole + 59) / 60;
  if (minutes < 60) return std::to_string(minutes) + " min left";
  return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min left";
}

std::vector<std::string> ProgressFigures(const DownloadProgress& progress) {
  const std::int64_t done = std::max<std::int64_t>(progress.done, 0);
  if (progress.fraction < 0 || progress.total <= 0) {
    std::vector<std::string> figures = {SizeText(static_cast<double>(done))};
    if (Known(progress)) figures.push_back(RateText(*progress.rate));
    return figures;
  }
  std::vector<std::string> figures = {PercentText(progress.fraction), AmountText(done, progress.total)};
  if (Known(progress)) {
    figures.push_back(RateText(*progress.rate));
    // Known has ruled out a zero divisor, and bytes beyond the total count as nothing left. With
    // 9000000 bytes to go at 400000 a second, 22.5 s reads "23 s left".
    figures.push_back(TimeLeftText(static_cast<double>(std::max<std::int64_t>(progress.total - done, 0)) / *progress.rate));
  }
  return figures;
}

std::vector<std::string> BarTexts(const DownloadProgress& progress) {
  const std::vector<std::string> figures = ProgressFigures(progress);
  // The same test as in ProgressFigures, because it decides what index 1 holds: the rate here, the
  // amount below.
  if (progress.fraction < 0 || progress.total <= 0) {
    std::vector<std::string> texts;
    if (figures.size() > 1) texts.push_back(figures[0] + kDot + figures[1]);
    texts.push_back(figures[0]);
    return texts;
  }
  const std::string& percent = figures[0];
  const std::string& amount = figures[1];
  std::vector<std::string> texts;
  // The rate is the terminal's: the bar says how long, not how fast.
  if (figures.size() > 3) {
    const std::string& left = figures[3];
    texts.push_back(percent + kDot + amount + kDot + left);
    texts.push_back(percent + kDot + left);
  }
  texts.push_back(percent + kDot + amount);
  texts.push_back(percent);
  return texts;
}

}  // namespace Vintrel::Updater
