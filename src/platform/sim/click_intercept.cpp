/*
 * Keeps one pointer handler per window label and lets a test play press and release edges into it.
 * The handler is copied out under the mutex and runs after it is released, so it can attach again
 * without deadlock.
 */
#include "platform/click_intercept.h"

namespace app_lib::platform::sim {

VoidResult SimClickIntercept::attach(NativeWindow& window, PointerHandler handler) {
  std::lock_guard lock(mutex_);
  // Attaching again replaces the handler, while the count goes on growing.
  handlers_[window.label()] = std::move(handler);
  ++attachments_[window.label()];
  return {};
}

bool SimClickIntercept::pointer(const std::string& label, PointerEdge edge, Point point) {
  PointerHandler handler;
  {
    std::lock_guard lock(mutex_);
    auto it = handlers_.find(label);
    if (it == handlers_.end()) return false;
    handler = it->second;
  }
  return handler(edge, point);
}

bool SimClickIntercept::click(const std::string& label, Point point) {
  bool down = pointer(label, PointerEdge::Press, point);
  // The release goes out even when the press was refused.
  bool up = pointer(label, PointerEdge::Release, point);
  return down && up;
}

int SimClickIntercept::attachments(const std::string& label) {
  std::lock_guard lock(mutex_);
  return attachments_[label];
}

}  // namespace app_lib::platform::sim
