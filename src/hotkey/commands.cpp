// Placeholder bodies until this module lands; each answers that it is not available yet.
#include "lib/commands.h"

#include "hotkey/hotkey_state.h"
namespace app_lib::hotkey {

Result<Json> set_action_trigger(AppHandle& /*app*/, HotkeyState& /*state*/, const std::string& /*action_id*/, const std::string& /*recording_trigger*/, const std::string& /*shortcut*/) {
  return fail("set_action_trigger is not available in this build");
}

Result<Json> set_recording_trigger(AppHandle& /*app*/, HotkeyState& /*state*/, const std::string& /*recording_trigger*/, const std::string& /*shortcut*/) {
  return fail("set_recording_trigger is not available in this build");
}

Result<Json> ensure_hotkey_modifier_listener(AppHandle& /*app*/, HotkeyState& /*state*/) {
  return fail("ensure_hotkey_modifier_listener is not available in this build");
}

}  // namespace app_lib::hotkey
