// TransferRate: how fast this run receives a download, smoothed over the
// last few seconds. Only bytes received since each attempt began count:
// what an earlier run left on disk, or the jump to it when a download
// resumes, never reads as speed. Message thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

namespace Vintrel::Updater {

class TransferRate {
 public:
  using Clock = std::chrono::steady_clock;

  // How long bytes must have been arriving before a rate is told.
  static constexpr auto kShownAfter = std::chrono::seconds(2);
  // The rate is the mean over this much of the latest transfer.
  static constexpr auto kWindow = std::chrono::seconds(5);

  // An attempt begins with `on_disk` bytes of the file already there.
  void BeginAttempt(std::int64_t on_disk);
  // The file holds `done` bytes at `now`.
  void Sample(Clock::time_point now, std::int64_t done);
  // Bytes per second; nothing until bytes have arrived for kShownAfter.
  std::optional<double> Rate() const;

 private:
  // On disk when the attempt began.
  std::int64_t base_ = 0;
  // Received in the attempts before this one.
  std::int64_t carried_ = 0;
  // Received in this attempt so far.
  std::int64_t attempt_ = 0;
  // When the first byte of the run was seen, and the bytes received by
  // each sample since, the oldest first: one at or before the window's
  // start is kept, so that the mean spans the whole window.
  std::optional<Clock::time_point> first_;
  std::deque<std::pair<Clock::time_point, std::int64_t>> samples_;
};

}  // namespace Vintrel::Updater
