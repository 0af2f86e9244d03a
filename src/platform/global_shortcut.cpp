/*
 * Keeps the list of hotkeys in step with what the backend has grabbed, and passes the backend's
 * key events on to handlers. Registering, unregistering and shutting down hold registration_mutex_
 * throughout and take mutex_ inside it, only around the shared state, so events can still be
 * delivered during a slow grab. After shutdown the list stays empty and registration fails.
 */
#include "platform/global_shortcut.h"

#include <algorithm>

#include "platform/key_event_time.h"

namespace app_lib::platform {

void GlobalShortcutService::set_event_handler(Handler handler) {
  std::lock_guard lock(mutex_);
  common_ = std::move(handler);
}

VoidResult GlobalShortcutService::register_hotkey(const Hotkey& hotkey, Handler own_handler) {
  std::lock_guard registration(registration_mutex_);
  {
    std::lock_guard lock(mutex_);
    if (shut_down_) return fail("Global shortcuts have been shut down");
    if (std::ranges::any_of(registered_, [&](const auto& entry) { return entry.first == hotkey; }))
      return fail(format_hotkey(hotkey) + " is already registered");
    // Listed before the grab: a press that comes the moment the key is taken is this hotkey's.
    registered_.emplace_back(hotkey, std::move(own_handler));
  }
  // Runs without mutex_, because deliver needs it for a press that arrives during the grab. On
  // failure the entry added above is taken out again.
  if (auto grabbed = grab(hotkey); !grabbed) {
    std::lock_guard lock(mutex_);
    std::erase_if(registered_, [&](const auto& entry) { return entry.first == hotkey; });
    return grabbed;
  }
  return {};
}

VoidResult GlobalShortcutService::unregister_hotkey(const Hotkey& hotkey) {
  std::lock_guard registration(registration_mutex_);
  if (!is_registered(hotkey)) return {};
  // A failed release keeps the entry, so the hotkey still delivers events and the call can be
  // repeated.
  if (auto released = ungrab(hotkey); !released) return released;
  std::lock_guard lock(mutex_);
  std::erase_if(registered_, [&](const auto& entry) { return entry.first == hotkey; });
  return {};
}

bool GlobalShortcutService::is_registered(const Hotkey& hotkey) {
  std::lock_guard lock(mutex_);
  return std::ranges::any_of(registered_, [&](const auto& entry) { return entry.first == hotkey; });
}

void GlobalShortcutService::shutdown() {
  std::lock_guard registration(registration_mutex_);
  std::vector<std::pair<Hotkey, Handler>> held;
  {
    std::lock_guard lock(mutex_);
    if (shut_down_) return;
    shut_down_ = true;
    // Emptying the list before the keys are released makes deliver return false for events that
    // arrive in between.
    held.swap(registered_);
  }
  // Nothing may stay grabbed for other programs once the process is gone.
  for (const auto& entry : held) (void)ungrab(entry.first);
  stop();
}

bool GlobalShortcutService::deliver(const Hotkey& hotkey, ShortcutState state,
                                    std::chrono::steady_clock::time_point at) {
  Handler own;
  Handler common;
  {
    std::lock_guard lock(mutex_);
    auto it = std::ranges::find_if(registered_, [&](const auto& entry) { return entry.first == hotkey; });
    if (it == registered_.end()) return false;
    // Both handlers are copied so that they run without mutex_ and may call is_registered or
    // set_event_handler without deadlock. A copy taken here can still run after the hotkey is
    // unregistered.
    own = it->second;
    common = common_;
  }
  KeyEventTimeScope time(at);
  if (own) own(hotkey, state);
  if (common) common(hotkey, state);
  return true;
}

std::string GlobalShortcutService::in_use_error(const Hotkey& hotkey) {
  return "Failed to register hotkey " + format_hotkey(hotkey) + ": it is already in use by another application";
}

VoidResult GlobalShortcutService::register_accelerator(std::string_view text) {
  auto hotkey = parse_accelerator(text);
  if (!hotkey) return fail(hotkey.error());
  return register_hotkey(*hotkey);
}

VoidResult GlobalShortcutService::unregister_accelerator(std::string_view text) {
  auto hotkey = parse_accelerator(text);
  if (!hotkey) return fail(hotkey.error());
  return unregister_hotkey(*hotkey);
}

}  // namespace app_lib::platform
