#pragma once
// The accelerator grammar, the one the settings, the recorder and the global shortcut service
// share: "+"-separated modifier tokens and one key last ("CmdOrCtrl+Shift+Space", "Left Cmd+K"),
// with the one table of key names, and the hotkey value (modifiers and key) that a text stands for
// when the global shortcut service takes it. Pure functions over values.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/keyboard.h"

namespace app_lib::platform {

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

enum class ModifierFamily { Command, Control, Option, Shift, Fn };
// Not "None": X11's headers define that as a macro.
enum class ModifierSide { Either, Left, Right };

struct ModifierInfo {
  ModifierFamily family;
  ModifierSide side;
};

// The family a modifier belongs to on this platform ("CmdOrCtrl" is Control) and the side it names.
ModifierInfo modifier_info(ShortcutModifier modifier);
// Names a side, or is Fn: only the modifier-key listener can tell these apart.
bool is_side_specific(ShortcutModifier modifier);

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
  friend bool operator==(const ParsedShortcut&, const ParsedShortcut&) = default;
};

// Word tokens match exactly (case counts); a single letter may be either case. At least one
// modifier is required.
Result<ParsedShortcut> parse_shortcut_binding(std::string_view text);
keyboard::KeyCode shortcut_primary_key_code(const ShortcutKey& key);

// The modifiers of a global hotkey as this platform resolves them ("CmdOrCtrl" is Control here,
// "Cmd" the Super keys).
enum HotkeyModifier : std::uint8_t {
  kHotkeyShift = 1 << 0,
  kHotkeyControl = 1 << 1,
  kHotkeyAlt = 1 << 2,
  kHotkeySuper = 1 << 3,
};

struct Hotkey {
  std::uint8_t modifiers = 0;
  keyboard::KeyCode key = 0;
  friend bool operator==(const Hotkey&, const Hotkey&) = default;
};

// The global hotkey of a parsed shortcut; fails when a modifier names a side or is Fn.
Result<Hotkey> global_hotkey(const ParsedShortcut& shortcut);
// parse_shortcut_binding, then global_hotkey.
Result<Hotkey> parse_accelerator(std::string_view text);

// "Ctrl+Shift+Space": the hotkey written back for messages and logs, as this desktop names the
// modifiers ("Super", not "Cmd").
std::string format_hotkey(const Hotkey& hotkey);

}  // namespace app_lib::platform
