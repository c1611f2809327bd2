// CLogBuffers: the log engine's ring buffers and the task that drains them to
// the banners' stream (standard output unless set otherwise) every 200 ms. Owned by CLog; StartThread and StopThread may
// be called from any thread, and stopping the task is the engine's flush.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>

namespace Vintrel::Engine {

constexpr int kLogRingCount = 20;
constexpr int kLogRingSize = 10000;

class CLogBuffers {
 public:
  CLogBuffers();
  ~CLogBuffers();
  CLogBuffers(const CLogBuffers&) = delete;
  CLogBuffers& operator=(const CLogBuffers&) = delete;

  void StartThread();
  // Stops the drain task after one last drain; does nothing once stopped.
  void StopThread();

  // The executable's path, named in the start and stop banners.
  const std::string& Name() const { return name_; }

 private:
  struct Ring {
    bool active = false;
    std::atomic<std::int32_t> read_position{0};
    std::int32_t write_position = 0;
  };

  static constexpr std::size_t kScratchOffset = static_cast<std::size_t>(kLogRingCount) * kLogRingSize;
  static constexpr std::size_t kStorageSize = kScratchOffset + kLogRingSize;

  void DrainLoop();
  void Drain();

  std::string name_;
  std::mutex lock_;
  std::atomic<bool> stop_requested_{true};
  std::future<void> drain_task_;
  std::unique_ptr<char[]> storage_;
  Ring rings_[kLogRingCount];
};

}  // namespace Vintrel::Engine
