// How a download's figures read, the same in the window's bar and on the
// terminal: sizes in decimal units (kB, MB, GB), the rate, the time left.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RunView.h"

namespace Vintrel::Updater {

// "45%": the whole percent reached, from 0 to 100.
std::string PercentText(double fraction);
// "1.2 MB", "640 kB", "900 B".
std::string SizeText(double bytes);
// "1.2 of 11.7 MB": both in the total's unit.
std::string AmountText(std::int64_t done, std::int64_t total);
// "400 kB/s".
std::string RateText(double bytes_per_second);
// "13 s left", "4 min left", "2 h 5 min left".
std::string TimeLeftText(double seconds);

// The figures the progress shows beside its text: the percentage, the
// amount and the time left with a length; the bytes and the rate without.
// A figure not known yet is left out.
std::vector<std::string> ProgressFigures(const DownloadProgress& progress);

// The bar's text, the fullest first, each a shorter choice than the one
// before: the window shows the first that fits.
std::vector<std::string> BarTexts(const DownloadProgress& progress);

}  // namespace Vintrel::Updater
