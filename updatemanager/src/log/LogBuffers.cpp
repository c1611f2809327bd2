/*
 * Runs one background task that copies pending bytes out of the active rings and prints them to
 * the banner stream. All rings lie end to end in one allocation, followed by a scratch area of one
 * ring's size. The lock covers starting and stopping only; the task itself is steered by the
 * atomic stop flag.
 */
#include "log/LogBuffers.h"

#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>

#include "log/LogOutput.h"
#include "log/ModulePath.h"

namespace Vintrel::Engine {
namespace {

constexpr auto kDrainInterval = std::chrono::milliseconds(200);

}  // namespace

CLogBuffers::CLogBuffers() : name_(GetDyLibFullPath()), storage_(new char[kStorageSize]()) {}

CLogBuffers::~CLogBuffers() { StopThread(); }

void CLogBuffers::StartThread() {
  std::lock_guard<std::mutex> guard(lock_);
  // A valid future means the task is running, so a second start does nothing.
  if (drain_task_.valid()) return;
  if (std::ostream* banner = BannerStream()) *banner << "LOG - START THREAD " << name_ << std::endl;
  // The flag is true initially and after a stop; left so, the new loop would drain once and end.
  stop_requested_.store(false);
  drain_task_ = std::async(std::launch::async, [this] { DrainLoop(); });
}

void CLogBuffers::StopThread() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!drain_task_.valid()) return;
    if (std::ostream* banner = BannerStream()) *banner << "LOG - STOP THREAD asked " << name_ << std::endl;
    stop_requested_.store(true);
    // The drain task never takes the lock, so waiting under it cannot block it.
    drain_task_.get();
  }
  if (std::ostream* banner = BannerStream()) *banner << "LOG FLUSH DONE " << name_ << std::endl;
}

void CLogBuffers::DrainLoop() {
  while (!stop_requested_.load()) {
    Drain();
    // A stop request is noticed only after this sleep, so StopThread can wait about 200 ms.
    std::this_thread::sleep_for(kDrainInterval);
  }
  // Picks up what arrived during the last sleep.
  Drain();
}

void CLogBuffers::Drain() {
  char* const scratch = storage_.get() + kScratchOffset;
  for (int i = 0; i < kLogRingCount; ++i) {
    Ring& ring = rings_[i];
    const std::int32_t read = ring.read_position.load();
    const std::int32_t write = ring.write_position;
    if (!ring.active || write == read) continue;

    const char* const base = storage_.get() + static_cast<std::size_t>(i) * kLogRingSize;
    std::memset(scratch, 0, kLogRingSize);
    std::size_t length = 0;
    // The pending text wraps past the ring's end: with read 9990 and write 5, 10 bytes come from
    // the end and 5 from the start, 15 in all.
    if (write < read) {
      length = static_cast<std::size_t>(kLogRingSize - read);
      std::memcpy(scratch, base + read, length);
      std::memcpy(scratch + length, base, static_cast<std::size_t>(write));
      length += static_cast<std::size_t>(write);
    } else {
      length = static_cast<std::size_t>(write - read);
      std::memcpy(scratch, base + read, length);
    }
    // Moved only after the copy, so the bytes are not marked as consumed while still being read.
    ring.read_position.exchange(write);
    // Pending text is always shorter than a ring, so the terminator fits.
    scratch[length] = '\0';
    if (std::ostream* banner = BannerStream()) *banner << scratch << std::flush;
  }
}

}  // namespace Vintrel::Engine
