/*
 * Tracks the current key event's time in a per-thread pointer, null outside any scope.
 */
#include "platform/key_event_time.h"

namespace app_lib::platform {
namespace {
thread_local const std::chrono::steady_clock::time_point* delivering = nullptr;
}  // namespace

std::chrono::steady_clock::time_point key_event_time() {
  return delivering ? *delivering : std::chrono::steady_clock::now();
}

// Keeping the outer pointer lets scopes nest, provided they end in reverse order.
KeyEventTimeScope::KeyEventTimeScope(std::chrono::steady_clock::time_point at) : previous_(delivering), at_(at) {
  delivering = &at_;
}

KeyEventTimeScope::~KeyEventTimeScope() { delivering = previous_; }

}  // namespace app_lib::platform
