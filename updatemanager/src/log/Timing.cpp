/*
 * Takes the time at construction and logs the difference on destruction.
 */
#include "log/Timing.h"

#include "log/Clock.h"
#include "log/Log.h"

namespace Vintrel::Engine {

CTiming::CTiming(std::string label, bool milliseconds)
    : label_(std::move(label)), milliseconds_(milliseconds), start_(0), stop_(0) {
  start_ = SystemTicks();
}

CTiming::~CTiming() {
  // Measured before logging, so the logging itself is not counted.
  const std::int64_t elapsed = Elapsed();
  UPDATER_LOG(kCategoryTiming, kLogNotice, label_ << " : " << elapsed << " " << Unit());
}

std::int64_t CTiming::Elapsed() {
  stop_ = SystemTicks();
  // Whole units only: 25000 ticks give 2 ms or 2500 micros.
  return (stop_ - start_) / (milliseconds_ ? kTicksPerMillisecond : kTicksPerMicrosecond);
}

std::string CTiming::Unit() const { return milliseconds_ ? "ms" : "micros"; }

}  // namespace Vintrel::Engine
