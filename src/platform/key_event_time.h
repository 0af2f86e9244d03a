#pragma once
// When the user pressed or let go of the key whose event a shortcut handler or key listener is
// handling. On a busy machine the program may read an event well after it happened; what counts
// time from the user's press (Escape's second press, its countdown) measures from here.
#include <chrono>

namespace app_lib::platform {

// The time of the key event handed to a handler on this thread; outside one, now.
std::chrono::steady_clock::time_point key_event_time();

// Sets the time key_event_time() tells on this thread while a backend hands one event out.
class KeyEventTimeScope {
 public:
  explicit KeyEventTimeScope(std::chrono::steady_clock::time_point at);
  ~KeyEventTimeScope();
  KeyEventTimeScope(const KeyEventTimeScope&) = delete;
  KeyEventTimeScope& operator=(const KeyEventTimeScope&) = delete;

 private:
  const std::chrono::steady_clock::time_point* previous_;
  std::chrono::steady_clock::time_point at_;
};

}  // namespace app_lib::platform
