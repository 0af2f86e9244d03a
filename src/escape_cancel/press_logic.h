#pragma once
// The Escape press tracker: tells a first press from the second press that cancels (within
// 1500 ms) and from key repeats (presses within 200 ms of the last Escape event while the key is
// down). Key callbacks never wait for its lock: a busy tracker drops the event.
#include <cstdint>
#include <optional>

#include "base/poison_lock.h"

namespace app_lib::escape_cancel {

enum class EscapePressOutcome { FirstPress, Cancel, Ignore };

inline constexpr std::uint64_t kCancelWindowMs = 1500;
inline constexpr std::uint64_t kRepeatWindowMs = 200;

class EscapePressTracker {
 public:
  EscapePressOutcome pressed(std::uint64_t now_ms);
  void released();
  void reset();

  // For tests: hold the lock as another caller would.
  PoisonMutex& mutex() { return mutex_; }

 private:
  PoisonMutex mutex_;
  std::optional<std::uint64_t> first_press_at_;
  std::uint64_t last_event_at_ = 0;
  bool key_down_ = false;
};

}  // namespace app_lib::escape_cancel
