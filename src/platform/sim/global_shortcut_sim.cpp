/*
 * Plays the system's side of global shortcuts: grabs and releases of keys are logged, refused when
 * a test scripted that, and otherwise change the list of held hotkeys, all under one mutex. Key
 * events go to deliver with that mutex free, so a handler that grabs or ungrabs a key does not
 * deadlock on it.
 */
#include "platform/sim/global_shortcut_sim.h"

#include <algorithm>

namespace app_lib::platform::sim {
namespace {

// Uses up one scripted answer; the caller holds the mutex. With "" and "busy" queued, the first
// call goes through and the second fails with "busy".
std::optional<std::string> next_error(std::deque<std::string>& errors) {
  if (errors.empty()) return std::nullopt;
  auto error = std::move(errors.front());
  errors.pop_front();
  if (error.empty()) return std::nullopt;
  return error;
}

}  // namespace

VoidResult SimGlobalShortcutService::grab(const Hotkey& hotkey) {
  {
    std::lock_guard lock(mutex_);
    calls_.push_back("register " + format_hotkey(hotkey));
    // Asked before the taken list, so a grab of a taken hotkey uses up a scripted answer too.
    if (auto error = next_error(register_errors_)) return fail(*error);
    if (std::ranges::find(taken_, hotkey) != taken_.end()) return fail(in_use_error(hotkey));
    grabbed_.push_back(hotkey);
    // Removes every waiting entry for the hotkey, so asking twice still gives one press. A refused
    // grab returns earlier and leaves the press waiting for the next try.
    if (std::erase(press_when_grabbed_, hotkey) == 0) return {};
  }
  // Outside the block above, because the handler may come back into this object.
  press(hotkey);
  return {};
}

void SimGlobalShortcutService::press_once_grabbed(const Hotkey& hotkey) {
  std::lock_guard lock(mutex_);
  press_when_grabbed_.push_back(hotkey);
}

VoidResult SimGlobalShortcutService::ungrab(const Hotkey& hotkey) {
  std::lock_guard lock(mutex_);
  calls_.push_back("unregister " + format_hotkey(hotkey));
  // A failed release leaves the hotkey in the grabbed list, though the call is already logged.
  if (auto error = next_error(unregister_errors_)) return fail(*error);
  std::erase(grabbed_, hotkey);
  return {};
}

bool SimGlobalShortcutService::press(const Hotkey& hotkey) { return deliver(hotkey, ShortcutState::Pressed); }
bool SimGlobalShortcutService::release(const Hotkey& hotkey) { return deliver(hotkey, ShortcutState::Released); }
bool SimGlobalShortcutService::press(std::string_view accelerator) {
  auto hotkey = parse_accelerator(accelerator);
  // Text that does not parse gives false, the same answer as an unregistered hotkey.
  return hotkey && press(*hotkey);
}
bool SimGlobalShortcutService::release(std::string_view accelerator) {
  auto hotkey = parse_accelerator(accelerator);
  return hotkey && release(*hotkey);
}

void SimGlobalShortcutService::mark_taken(const Hotkey& hotkey) {
  std::lock_guard lock(mutex_);
  taken_.push_back(hotkey);
}

void SimGlobalShortcutService::fail_next_registers(std::vector<std::string> errors) {
  std::lock_guard lock(mutex_);
  register_errors_.insert(register_errors_.end(), errors.begin(), errors.end());
}

void SimGlobalShortcutService::fail_next_unregisters(std::vector<std::string> errors) {
  std::lock_guard lock(mutex_);
  unregister_errors_.insert(unregister_errors_.end(), errors.begin(), errors.end());
}

std::vector<std::string> SimGlobalShortcutService::calls() {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<Hotkey> SimGlobalShortcutService::registered() {
  std::lock_guard lock(mutex_);
  return grabbed_;
}

}  // namespace app_lib::platform::sim
