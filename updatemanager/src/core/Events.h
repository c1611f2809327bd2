// Events the update manager fires, and the listener sets that receive them.
// Everything here lives on the message thread: events are delivered
// synchronously, in ascending order of the listeners' addresses.
#pragma once

#include <set>

#include "foundation/ProductKey.h"

namespace Vintrel::Engine {

struct ProductListChangedEvent {};

struct ProductChangedEvent {
  ProductKey key;
};

struct DownloadProgressEvent {
  ProductKey key;
  double progress;
  bool finished;
};

struct InstallFinishedEvent {
  ProductKey key;
  bool success;
};

template <class T>
class IEventListener {
 public:
  virtual ~IEventListener() = default;
  virtual void OnEvent(const T& event) = 0;
};

// Listeners are not owned: remove one before destroying it.
template <class T>
class EventSource {
 public:
  virtual ~EventSource() = default;

  void AddListener(IEventListener<T>* listener) { listeners_.insert(listener); }
  void RemoveListener(IEventListener<T>* listener) { listeners_.erase(listener); }
  void Notify(const T& event) {
    for (IEventListener<T>* listener : listeners_) {
      if (listener != nullptr) listener->OnEvent(event);
    }
  }

 private:
  std::set<IEventListener<T>*> listeners_;
};

}  // namespace Vintrel::Engine
