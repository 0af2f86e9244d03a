#pragma once
// Watches every key press and release of the session, whatever window has the focus, without
// taking the keys from anyone. Backends: linux (XInput 2 raw events from the root window) and
// sim (events a test hands it).
#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/keyboard.h"
#include "base/result.h"

namespace app_lib::platform {

struct RawKeyEvent {
  keyboard::KeyCode key = 0;  // the hotkey tables' code, or kUnnamedKeyBase + the backend's number
  bool pressed = false;       // false: released
  friend bool operator==(const RawKeyEvent&, const RawKeyEvent&) = default;
};

class KeyMonitor {
 public:
  // Called on the monitor's own thread, in the order the keys went down and up.
  using Listener = std::function<void(const RawKeyEvent&)>;

  virtual ~KeyMonitor() = default;
  // Starts watching with the first listener (and again after a start that failed, whose error
  // comes back); a listener added once stays for the monitor's life.
  VoidResult add_listener(Listener listener);

 protected:
  // A backend's part: begin reading the keys. Called under the monitor's lock, at most once
  // successfully.
  virtual VoidResult start() = 0;
  // Hands one key event to every listener with `at` (when the key went down or up) as their
  // key_event_time().
  void deliver(const RawKeyEvent& event, std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now());
  std::size_t listener_count();

 private:
  std::mutex mutex_;
  std::vector<Listener> listeners_;
  bool started_ = false;
};

}  // namespace app_lib::platform
