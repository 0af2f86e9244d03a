/*
 * Turns the hotkey commands' text arguments into an action and a trigger, then leaves the change
 * to the registry. Each failure goes back to the caller as an error, and success answers with
 * null.
 */
#include "hotkey/commands.h"

#include <fmt/format.h>

#include "hotkey/hotkey_state.h"
#include "hotkey/registry.h"

namespace app_lib::hotkey {

Result<Json> set_action_trigger(AppHandle& app, HotkeyState& state, const std::string& action_id,
                                const std::string& recording_trigger, const std::string& shortcut) {
  HotkeyAction action;
  if (action_id == "recording")
    action = HotkeyAction::Recording;
  else if (action_id == "recording_formatted")
    action = HotkeyAction::RecordingFormatted;
  else
    return fail(fmt::format("Unsupported hotkey action: {}", action_id));
  // Both the action and the trigger are checked before anything is applied, so a bad argument
  // leaves the current binding as it was.
  auto trigger = parse_recording_trigger(recording_trigger, shortcut);
  if (!trigger) return fail(trigger.error());
  if (auto applied = apply_trigger_change(app, state, action, *trigger); !applied) return fail(applied.error());
  return nullptr;
}

Result<Json> set_recording_trigger(AppHandle& app, HotkeyState& state, const std::string& recording_trigger,
                                   const std::string& shortcut) {
  // Shorthand for the action id "recording"; the formatted action can only be set through
  // set_action_trigger.
  return set_action_trigger(app, state, "recording", recording_trigger, shortcut);
}

Result<Json> ensure_hotkey_modifier_listener(AppHandle& app, HotkeyState& state) {
  if (auto started = state.ensure_modifier_listener_started(app); !started) return fail(started.error());
  return nullptr;
}

}  // namespace app_lib::hotkey
