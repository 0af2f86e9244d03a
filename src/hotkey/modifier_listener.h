#pragma once
// The modifier-key listener: recognises the triggers the global shortcut service cannot grab (one
// modifier key of one side held alone, and shortcuts that name a side), emits the same dictation
// events, and reports every change of the modifier keys to the hotkey recorder.
#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "hotkey/hotkey_state.h"

namespace app_lib::hotkey {

enum class MonitorEventType { KeyDown, KeyUp, FlagsChanged };

// One key event as the listener reads it: for FlagsChanged, the modifier key that changed and the
// family flags after the change.
struct ModifierMonitorEvent {
  MonitorEventType type = MonitorEventType::KeyDown;
  platform::keyboard::KeyCode key_code = 0;
  std::uint32_t flags = 0;
  bool is_repeat = false;
};

// Turns raw presses and releases into monitor events. There is no "flags changed" event on X11:
// it is derived from the modifier keys' own press and release and the record of keys down; a
// press of a key already down is a repeat (a modifier's repeat changes nothing).
class KeyEventDeriver {
 public:
  std::optional<ModifierMonitorEvent> derive(const platform::RawKeyEvent& raw);

 private:
  std::uint32_t family_flags() const;
  std::set<platform::keyboard::KeyCode> down_;
};

enum class ModifierTriggerOutcome { Nothing, Pressed, StillHeld, Released };

// The nine modifier keys the listener follows, in the table's order.
struct ModifierKeyInfo {
  std::string_view code;  // "MetaLeft" ...
  platform::keyboard::KeyCode key_code;
  std::uint32_t family_flag;
  TriggerKind trigger;
};
const std::array<ModifierKeyInfo, 9>& modifier_keys();

// A modifier-only trigger's press that emitted its toggle. A modifier trigger is one key held
// alone: once another key is pressed while it is down (Right Ctrl+C), the press is no dictation.
struct ModifierPress {
  HotkeyAction action;
  std::size_t key;  // index into modifier_keys()
  bool chorded = false;
};

// Sent when another key joins a modifier trigger's press: the page withdraws the recording that
// press started, and the trigger's release that follows is not sent.
std::string_view chord_event_name(HotkeyAction action);

struct ModifierListenerState {
  PoisonMutex mutex;
  std::vector<HotkeyBinding> snapshot;
  std::vector<std::pair<HotkeyAction, platform::keyboard::KeyCode>> active_presses;
  std::vector<ModifierPress> modifier_presses;
  std::array<bool, 9> pressed{};
  KeyEventDeriver deriver;
};

ModifierTriggerOutcome evaluate_modifier_trigger_event(TriggerKind trigger, platform::keyboard::KeyCode key_code,
                                                       std::uint32_t flags, bool key_was_pressed);

// One raw key event from the key monitor: derived, then handled.
void handle_raw_key_event(shell::AppHandle& app, SharedBindings& bindings, ModifierListenerState& state,
                          const platform::RawKeyEvent& raw);

}  // namespace app_lib::hotkey
