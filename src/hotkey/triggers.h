#pragma once
// The vocabulary of the dictation hotkeys: triggers as the web UI sends them, what a trigger
// demands of each modifier family, when two triggers fire on the same key press, and whether a
// trigger goes to the global shortcut service or to the modifier-key listener. Pure functions
// over values.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accelerator.h"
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

// The grammar of the shortcut texts lives below the hotkeys, with the global shortcut service.
using platform::ParsedShortcut;
using platform::ShortcutKey;
using platform::ShortcutKeyKind;
using platform::ShortcutModifier;
using platform::is_side_specific;
using platform::parse_shortcut_binding;
using platform::shortcut_primary_key_code;

class RecordingTrigger {
 public:
  // A shortcut's text is parsed once, here.
  RecordingTrigger(TriggerKind kind = TriggerKind::Shortcut, std::string shortcut = {});

  TriggerKind kind() const { return kind_; }
  // The normalised accelerator text, for Shortcut only.
  const std::string& shortcut() const { return shortcut_; }
  // The parsed text; nothing for a modifier-only trigger and for a text that does not parse.
  const std::optional<ParsedShortcut>& parsed() const { return parsed_; }
  // The hotkey the global shortcut service registers for it; nothing when the trigger is the
  // modifier-key listener's or its text does not parse.
  const std::optional<platform::Hotkey>& global_hotkey() const { return global_hotkey_; }
  bool is_modifier_only() const { return kind_ != TriggerKind::Shortcut; }

  // The same kind and, for shortcuts, the same text byte for byte.
  friend bool operator==(const RecordingTrigger& a, const RecordingTrigger& b) {
    return a.kind_ == b.kind_ && a.shortcut_ == b.shortcut_;
  }

 private:
  TriggerKind kind_;
  std::string shortcut_;
  std::optional<ParsedShortcut> parsed_;
  std::optional<platform::Hotkey> global_hotkey_;
};

// Absent means "none": the binding never fires.
using OptionalTrigger = std::optional<RecordingTrigger>;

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
ModifierRequirements shortcut_modifier_requirements(const std::vector<ShortcutModifier>& modifiers);
std::optional<TriggerRequirements> trigger_requirements(const RecordingTrigger& trigger);
bool requirement_overlap(ModifierRequirement a, ModifierRequirement b);
bool triggers_overlap(const OptionalTrigger& a, const OptionalTrigger& b);
// The accelerator for the global shortcut service, or nothing when the trigger is the listener's.
std::optional<std::string> global_shortcut_value(const RecordingTrigger& trigger);
// Whether the modifier-key listener recognises the trigger (the other side of the routing rule).
bool needs_modifier_listener(const OptionalTrigger& trigger);

}  // namespace app_lib::hotkey
