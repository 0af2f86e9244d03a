#pragma once
// Changing a dictation hotkey's trigger: the plan (what to unregister, what to register, the next
// binding list) and carrying it out against the global shortcut service with rollback; and the
// dictation events of global shortcut presses.
#include <optional>
#include <string>
#include <vector>

#include "hotkey/hotkey_state.h"

namespace app_lib::hotkey {

struct RegistryPlan {
  std::vector<std::string> unregister;
  std::optional<std::string> register_text;
  std::vector<HotkeyBinding> next;
  bool needs_modifier_listener = false;
};

// Nothing to do (nullopt) when the action already has this trigger; an error when the formatted
// hotkey would overlap the recording one.
Result<std::optional<RegistryPlan>> plan_registry_update(const std::vector<HotkeyBinding>& bindings,
                                                         HotkeyAction action, const OptionalTrigger& trigger);

VoidResult apply_trigger_change(shell::AppHandle& app, HotkeyState& state, HotkeyAction action,
                                const OptionalTrigger& trigger);

// Emits the press or release event of every binding whose global shortcut is this hotkey.
void handle_shortcut_event(shell::AppHandle& app, HotkeyState& state, const platform::Hotkey& hotkey,
                           platform::ShortcutState shortcut_state);

}  // namespace app_lib::hotkey
