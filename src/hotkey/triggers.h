#pragma once
// The vocabulary of the dictation hotkeys: triggers as the web UI sends them, the accelerator
// grammar with its modifier and key tables, what a trigger demands of each modifier family, when
// two triggers fire on the same key press, and whether a trigger goes to the global shortcut
// service or to the modifier-key listener. Pure functions over values.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"
#include "base/result.h"

namespace app_lib::hotkey {

enum class TriggerKind {
  MetaLeft,
  MetaRight,
  ControlLeft,
  ControlRight,
  AltLeft,
  AltRight,
  ShiftLeft,
  ShiftRight,
  Fn,
  Shortcut,
};

struct RecordingTrigger {
  TriggerKind kind = TriggerKind::Shortcut;
  std::string shortcut;  // the normalised accelerator text, for Shortcut only
  friend bool operator==(const RecordingTrigger&, const RecordingTrigger&) = default;
  bool is_modifier_only() const { return kind != TriggerKind::Shortcut; }
};

// Absent means "none": the binding never fires.
using OptionalTrigger = std::optional<RecordingTrigger>;

enum class ShortcutModifier {
  Command,  // "Cmd", "Command": the Super keys here
  LeftCommand,
  RightCommand,
  Control,
  LeftControl,
  RightControl,
  Option,
  LeftOption,
  RightOption,
  Shift,
  LeftShift,
  RightShift,
  Fn,
  // "CmdOrCtrl", "CommandOrControl": the family-generic modifier that stands for Control on Linux.
  CommandOrControl,
};

enum class ShortcutKeyKind { Letter, Digit, Function, Named };

struct ShortcutKey {
  ShortcutKeyKind kind = ShortcutKeyKind::Named;
  // Letter: the upper-case letter; Digit: 0-9; Function: 1-12; Named: its key code.
  std::uint16_t value = 0;
  friend bool operator==(const ShortcutKey&, const ShortcutKey&) = default;
};

struct ParsedShortcut {
  std::vector<ShortcutModifier> modifiers;  // in text order, duplicates kept
  ShortcutKey key;
};

enum class ModifierRequirement { None, Either, Left, Right, Both };

struct ModifierRequirements {
  bool fn = false;
  ModifierRequirement command = ModifierRequirement::None;
  ModifierRequirement control = ModifierRequirement::None;
  ModifierRequirement option = ModifierRequirement::None;
  ModifierRequirement shift = ModifierRequirement::None;
  friend bool operator==(const ModifierRequirements&, const ModifierRequirements&) = default;
};

struct TriggerRequirements {
  ModifierRequirements modifiers;
  std::optional<platform::keyboard::KeyCode> key_code;  // absent for modifier-only triggers
  friend bool operator==(const TriggerRequirements&, const TriggerRequirements&) = default;
};

inline constexpr std::string_view kFnUnavailable = "The Fn key is not available on this system";

// The wire value of a trigger kind and the kind of a wire value.
std::string_view trigger_wire_value(TriggerKind kind);

Result<OptionalTrigger> parse_recording_trigger(std::string_view kind, std::string_view shortcut);
Result<ParsedShortcut> parse_shortcut_binding(std::string_view text);
platform::keyboard::KeyCode shortcut_primary_key_code(const ShortcutKey& key);
ModifierRequirements shortcut_modifier_requirements(const std::vector<ShortcutModifier>& modifiers);
std::optional<TriggerRequirements> trigger_requirements(const RecordingTrigger& trigger);
bool requirement_overlap(ModifierRequirement a, ModifierRequirement b);
bool triggers_overlap(const OptionalTrigger& a, const OptionalTrigger& b);
// The accelerator for the global shortcut service, or nothing when the trigger is the listener's.
std::optional<std::string> global_shortcut_value(const RecordingTrigger& trigger);
// Whether the modifier-key listener recognises the trigger (the other side of the routing rule).
bool needs_modifier_listener(const OptionalTrigger& trigger);

bool is_side_specific(ShortcutModifier modifier);

}  // namespace app_lib::hotkey
