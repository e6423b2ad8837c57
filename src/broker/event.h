// An event with a timed wait: set, clear, test and wait on from any thread; its own mutex guards
// it, so it needs no other lock. Setting wakes every waiter and the event stays set until cleared.
// Each event is declared by the component that owns it, with who sets, clears and waits on it.
// Never wait on one while holding a component's lock: the setter may need that lock first.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quillon {

class Event {
 public:
  Event() = default;
  explicit Event(bool set) : _set(set) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  // Sets the event and wakes every waiter; setting it again has no further effect.
  void set() {
    {
      std::lock_guard guard(_mutex);
      _set = true;
    }
    _changed.notify_all();
  }

  void clear() {
    std::lock_guard guard(_mutex);
    _set = false;
  }

  bool is_set() const {
    std::lock_guard guard(_mutex);
    return _set;
  }

  // Waits until the event is set or the timeout has passed; true when it is set. A timeout of zero
  // or less only tests the event.
  template <class Rep, class Period>
  bool wait_for(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock guard(_mutex);
    return _changed.wait_for(guard, timeout, [this] { return _set; });
  }

  bool wait_for_seconds(double seconds) { return wait_for(std::chrono::duration<double>(seconds)); }

 private:
  mutable std::mutex _mutex;
  std::condition_variable _changed;
  bool _set = false;
};

}  // namespace quillon
