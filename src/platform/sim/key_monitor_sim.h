#pragma once
// Key events a test hands over, delivered on the test's thread to every listener.
#include <mutex>
#include <string>
#include <vector>

#include "platform/key_monitor.h"

namespace app_lib::platform::sim {

class SimKeyMonitor : public KeyMonitor {
 public:
  VoidResult add_listener(Listener listener) override {
    std::lock_guard lock(mutex_);
    ++start_calls;
    if (!start_error.empty()) return fail(start_error);
    listeners_.push_back(std::move(listener));
    return {};
  }
  void key(keyboard::KeyCode code, bool pressed) {
    std::vector<Listener> listeners;
    {
      std::lock_guard lock(mutex_);
      listeners = listeners_;
    }
    for (auto& listener : listeners) listener({code, pressed});
  }
  void down(keyboard::KeyCode code) { key(code, true); }
  void up(keyboard::KeyCode code) { key(code, false); }
  std::size_t listener_count() {
    std::lock_guard lock(mutex_);
    return listeners_.size();
  }

  std::string start_error;  // non-empty: add_listener fails with it
  int start_calls = 0;

 private:
  std::mutex mutex_;
  std::vector<Listener> listeners_;
};

}  // namespace app_lib::platform::sim
