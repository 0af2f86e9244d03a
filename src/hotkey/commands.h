/*
 * Declares the commands that change hotkey triggers and start the modifier listener; each takes
 * the shared hotkey state from its caller.
 */
#pragma once
// The hotkey commands, called by the command table.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"

namespace app_lib::hotkey {

using shell::AppHandle;

// A forward declaration is enough for the references below and spares includers the platform
// headers.
class HotkeyState;

Result<Json> set_action_trigger(AppHandle& app, HotkeyState& state, const std::string& action_id,
                                const std::string& recording_trigger, const std::string& shortcut);
Result<Json> set_recording_trigger(AppHandle& app, HotkeyState& state, const std::string& recording_trigger,
                                   const std::string& shortcut);
Result<Json> ensure_hotkey_modifier_listener(AppHandle& app, HotkeyState& state);

}  // namespace app_lib::hotkey
