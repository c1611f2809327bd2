// CSingleton<T>: the lazily created, process-wide instance of T, used by the
// log engine, the resources and the install thread. GetInstance and Kill are
// safe from any thread; Kill must not race with users of the instance.
#pragma once

#include <atomic>
#include <mutex>

namespace Vintrel::Engine {

template <class T>
class CSingleton {
 public:
  virtual ~CSingleton() = default;

  static T* GetInstance() {
    T* instance = instance_.load(std::memory_order_acquire);
    if (instance != nullptr) return instance;
    std::lock_guard<std::mutex> lock(mutex_);
    instance = instance_.load(std::memory_order_relaxed);
    if (instance == nullptr) {
      instance = new T();
      instance_.store(instance, std::memory_order_release);
    }
    return instance;
  }

  // Destroys the instance; the next GetInstance makes a new one.
  static void Kill() {
    if (instance_.load(std::memory_order_acquire) == nullptr) return;
    std::lock_guard<std::mutex> lock(mutex_);
    delete instance_.exchange(nullptr, std::memory_order_acq_rel);
  }

 private:
  static inline std::atomic<T*> instance_{nullptr};
  static inline std::mutex mutex_;
};

}  // namespace Vintrel::Engine
