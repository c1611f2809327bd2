#include "TransferRate.h"

#include <algorithm>

namespace Vintrel::Updater {

void TransferRate::BeginAttempt(std::int64_t on_disk) {
  carried_ += attempt_;
  attempt_ = 0;
  base_ = on_disk;
}

void TransferRate::Sample(Clock::time_point now, std::int64_t done) {
  // Below the attempt's start (the part not read back yet, or a server that
  // sends the file again from its first byte) nothing has been received.
  attempt_ = std::max(attempt_, done - base_);
  const std::int64_t received = carried_ + attempt_;
  if (!first_) {
    if (received == 0) return;
    first_ = now;
  }
  samples_.emplace_back(now, received);
  while (samples_.size() > 2 && samples_[1].first <= now - kWindow) samples_.pop_front();
}

std::optional<double> TransferRate::Rate() const {
  if (!first_ || samples_.size() < 2) return std::nullopt;
  const auto& [last_time, last_bytes] = samples_.back();
  if (last_time - *first_ < kShownAfter) return std::nullopt;
  const auto& [oldest_time, oldest_bytes] = samples_.front();
  const std::chrono::duration<double> span = last_time - oldest_time;
  if (span.count() <= 0) return std::nullopt;
  return static_cast<double>(last_bytes - oldest_bytes) / span.count();
}

}  // namespace Vintrel::Updater
