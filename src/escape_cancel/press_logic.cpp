/*
 * Sorts Escape presses by the times the caller passes in, so no clock is read here. A press is
 * checked as a key repeat first and against the cancel window second; release and reset clear the
 * state those checks use.
 */
#include "escape_cancel/press_logic.h"

#include "base/logging.h"

namespace app_lib::escape_cancel {
namespace {
constexpr std::string_view kTarget = "app_lib::escape_cancel";

// Gives 0 when the times run backwards, so the unsigned subtraction cannot wrap to a huge gap.
std::uint64_t elapsed(std::uint64_t now, std::uint64_t since) { return now > since ? now - since : 0; }
}  // namespace

EscapePressOutcome EscapePressTracker::pressed(std::uint64_t now_ms) {
  PoisonGuard lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) {
    logging::warn(kTarget, "Escape cancel tracker is busy; ignoring ESC press");
    return EscapePressOutcome::Ignore;
  }
  if (lock.poisoned()) logging::error(kTarget, "Escape cancel tracker lock was poisoned; recovering for ESC press");
  if (key_down_ && elapsed(now_ms, last_event_at_) <= kRepeatWindowMs) {
    // Moving the time on keeps a held key ignored: after a press at 1000, repeats at 1150 and 1300
    // are each 150 ms apart.
    last_event_at_ = now_ms;
    return EscapePressOutcome::Ignore;
  }
  key_down_ = true;
  last_event_at_ = now_ms;
  if (first_press_at_ && elapsed(now_ms, *first_press_at_) <= kCancelWindowMs) {
    // Forgetting the first press makes the next one start a new pair.
    first_press_at_.reset();
    return EscapePressOutcome::Cancel;
  }
  first_press_at_ = now_ms;
  return EscapePressOutcome::FirstPress;
}

void EscapePressTracker::released() {
  PoisonGuard lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) {
    logging::warn(kTarget, "Escape cancel tracker is busy; ignoring ESC release");
    return;
  }
  if (lock.poisoned()) logging::error(kTarget, "Escape cancel tracker lock was poisoned; recovering for ESC release");
  key_down_ = false;
}

void EscapePressTracker::reset() {
  PoisonGuard lock(mutex_);
  if (lock.poisoned()) logging::error(kTarget, "Escape cancel tracker lock was poisoned; resetting recovered state");
  first_press_at_.reset();
  key_down_ = false;
  last_event_at_ = 0;
}

}  // namespace app_lib::escape_cancel
