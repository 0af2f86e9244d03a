#include "platform/own_key_events.h"

#include <algorithm>

namespace app_lib::platform {

void OwnKeyEvents::forget_expired(std::deque<Note>& notes, Clock::time_point now) {
  while (!notes.empty() && now - notes.front().at > kLifetime) notes.pop_front();
}

std::size_t OwnKeyEvents::add_reader() {
  std::lock_guard lock(mutex_);
  pending_.emplace_back();
  return pending_.size() - 1;
}

void OwnKeyEvents::note(unsigned int code, bool pressed, Clock::time_point at) {
  std::lock_guard lock(mutex_);
  // A reader that has not started reading takes nothing, so its old notes go here too.
  for (auto& notes : pending_) {
    forget_expired(notes, at);
    notes.push_back({code, pressed, at});
  }
}

bool OwnKeyEvents::take(std::size_t reader, unsigned int code, bool pressed, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (reader >= pending_.size()) return false;
  auto& notes = pending_[reader];
  forget_expired(notes, now);
  auto it = std::ranges::find_if(notes, [&](const Note& n) { return n.code == code && n.pressed == pressed; });
  if (it == notes.end()) return false;
  notes.erase(it);
  return true;
}

}  // namespace app_lib::platform
