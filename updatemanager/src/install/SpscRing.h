// SpscRing: a fixed ring of Slots slots holding at most Slots - 1 values,
// for exactly one producer thread and one consumer thread, without a lock.
// Each index sits on its own cache line so the two sides do not contend.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>

namespace Vintrel::Engine {

template <class T, std::size_t Slots>
class SpscRing {
 public:
  // Producer side. False (and nothing stored) when the ring is full.
  bool Push(const T& value) {
    const std::size_t write = write_.load(std::memory_order_relaxed);
    const std::size_t next = (write + 1) % Slots;
    if (next == read_.load(std::memory_order_acquire)) return false;
    slots_[write] = value;
    write_.store(next, std::memory_order_release);
    return true;
  }

  // Consumer side. False when the ring is empty.
  bool Pop(T& value) {
    const std::size_t read = read_.load(std::memory_order_relaxed);
    if (read == write_.load(std::memory_order_acquire)) return false;
    value = slots_[read];
    read_.store((read + 1) % Slots, std::memory_order_release);
    return true;
  }

  // Consumer side: whether a Pop would find nothing.
  bool Empty() const { return read_.load(std::memory_order_relaxed) == write_.load(std::memory_order_acquire); }

  static constexpr std::size_t Capacity() { return Slots - 1; }

 private:
  alignas(64) std::atomic<std::size_t> write_{0};
  alignas(64) std::atomic<std::size_t> read_{0};
  alignas(64) std::array<T, Slots> slots_{};
};

}  // namespace Vintrel::Engine
