/*
 * Records by window label what was asked of each window, so that tests can read the last values
 * and the order of calls. Each window operation takes the mutex, asks check for a scripted failure
 * and only then touches the record, so a refused call leaves no trace in it.
 */
#include "platform/sim/window_hints.h"

namespace app_lib::platform::sim {

// The caller holds the mutex; locking it again here would deadlock.
VoidResult SimWindowHints::check(const std::string& label) {
  auto it = failures_.find(label);
  if (it != failures_.end()) return fail(it->second);
  return {};
}

VoidResult SimWindowHints::realize(NativeWindow& window) {
  std::lock_guard lock(mutex_);
  if (auto failed = check(window.label()); !failed) return failed;
  // The first successful call for a label creates its record.
  auto& r = records_[window.label()];
  r.realized = true;
  r.calls.push_back("realize");
  return {};
}

VoidResult SimWindowHints::apply_display_hints(NativeWindow& window, const DisplayHintPlan& plan) {
  std::lock_guard lock(mutex_);
  if (auto failed = check(window.label()); !failed) return failed;
  auto& r = records_[window.label()];
  // Only the last plan is kept; the counter tells how often one was applied.
  r.plan = plan;
  ++r.hint_applications;
  r.calls.push_back("hints");
  return {};
}

VoidResult SimWindowHints::raise(NativeWindow& window) {
  std::lock_guard lock(mutex_);
  if (auto failed = check(window.label()); !failed) return failed;
  auto& r = records_[window.label()];
  ++r.raises;
  r.calls.push_back("raise");
  return {};
}

VoidResult SimWindowHints::set_shape(NativeWindow& window, const WindowShape& shape) {
  std::lock_guard lock(mutex_);
  if (auto failed = check(window.label()); !failed) return failed;
  auto& r = records_[window.label()];
  // Both regions are replaced together, so a nullopt in the shape clears an earlier region.
  r.input_region = shape.input;
  r.drawn = shape.drawn;
  r.calls.push_back("shape");
  return {};
}

VoidResult SimWindowHints::set_skip_taskbar(NativeWindow& window, bool skip) {
  std::lock_guard lock(mutex_);
  if (auto failed = check(window.label()); !failed) return failed;
  auto& r = records_[window.label()];
  r.skip_taskbar = skip;
  r.calls.push_back("skip-taskbar");
  return {};
}

WindowHintRecord SimWindowHints::record(const std::string& label) {
  std::lock_guard lock(mutex_);
  // A label without calls gives a default record, not an error.
  return records_[label];
}

void SimWindowHints::fail_for(const std::string& label, std::string message) {
  std::lock_guard lock(mutex_);
  // Stays in force for every later window call with this label; a second text replaces the first.
  failures_[label] = std::move(message);
}

}  // namespace app_lib::platform::sim
