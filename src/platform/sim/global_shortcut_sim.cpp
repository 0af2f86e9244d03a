#include "platform/sim/global_shortcut_sim.h"

#include <algorithm>

namespace app_lib::platform::sim {

void SimGlobalShortcutService::set_event_handler(Handler handler) {
  std::lock_guard lock(mutex_);
  common_ = std::move(handler);
}

VoidResult SimGlobalShortcutService::register_hotkey(const Hotkey& hotkey, Handler own_handler) {
  std::lock_guard lock(mutex_);
  calls_.push_back("register " + format_hotkey(hotkey));
  if (!register_errors_.empty()) {
    auto error = std::move(register_errors_.front());
    register_errors_.pop_front();
    if (!error.empty()) return fail(error);
  }
  if (std::ranges::find(taken_, hotkey) != taken_.end())
    return fail(format_hotkey(hotkey) + " is already taken by another application");
  for (auto& [registered, handler] : registered_)
    if (registered == hotkey) return fail(format_hotkey(hotkey) + " is already registered");
  registered_.emplace_back(hotkey, std::move(own_handler));
  return {};
}

VoidResult SimGlobalShortcutService::unregister_hotkey(const Hotkey& hotkey) {
  std::lock_guard lock(mutex_);
  calls_.push_back("unregister " + format_hotkey(hotkey));
  if (!unregister_errors_.empty()) {
    auto error = std::move(unregister_errors_.front());
    unregister_errors_.pop_front();
    if (!error.empty()) return fail(error);
  }
  std::erase_if(registered_, [&](const auto& entry) { return entry.first == hotkey; });
  return {};
}

bool SimGlobalShortcutService::is_registered(const Hotkey& hotkey) {
  std::lock_guard lock(mutex_);
  return std::ranges::any_of(registered_, [&](const auto& entry) { return entry.first == hotkey; });
}

bool SimGlobalShortcutService::deliver(const Hotkey& hotkey, ShortcutState state) {
  Handler own;
  Handler common;
  {
    std::lock_guard lock(mutex_);
    auto it = std::ranges::find_if(registered_, [&](const auto& entry) { return entry.first == hotkey; });
    if (it == registered_.end()) return false;
    own = it->second;
    common = common_;
  }
  if (own) own(hotkey, state);
  if (common) common(hotkey, state);
  return true;
}

bool SimGlobalShortcutService::press(const Hotkey& hotkey) { return deliver(hotkey, ShortcutState::Pressed); }
bool SimGlobalShortcutService::release(const Hotkey& hotkey) { return deliver(hotkey, ShortcutState::Released); }
bool SimGlobalShortcutService::press(std::string_view accelerator) {
  auto hotkey = parse_accelerator(accelerator);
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
  std::vector<Hotkey> out;
  for (auto& entry : registered_) out.push_back(entry.first);
  return out;
}

}  // namespace app_lib::platform::sim
