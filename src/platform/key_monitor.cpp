/*
 * Starts the backend with the first listener and hands each key event to the listeners in the
 * order they were added.
 */
#include "platform/key_monitor.h"

#include "platform/key_event_time.h"

namespace app_lib::platform {

VoidResult KeyMonitor::add_listener(Listener listener) {
  std::lock_guard lock(mutex_);
  if (!started_) {
    // A failed start drops this listener, so the caller must add it again.
    if (auto started = start(); !started) return started;
    started_ = true;
  }
  listeners_.push_back(std::move(listener));
  return {};
}

void KeyMonitor::deliver(const RawKeyEvent& event, std::chrono::steady_clock::time_point at) {
  std::vector<Listener> listeners;
  {
    std::lock_guard lock(mutex_);
    // Copied so that listeners run unlocked and may add others.
    listeners = listeners_;
  }
  KeyEventTimeScope time(at);
  for (auto& listener : listeners) listener(event);
}

std::size_t KeyMonitor::listener_count() {
  std::lock_guard lock(mutex_);
  return listeners_.size();
}

}  // namespace app_lib::platform
