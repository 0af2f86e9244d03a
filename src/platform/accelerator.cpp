/*
 * Reads shortcut text into modifiers and a key, reduces that to a hotkey of modifier bits and one
 * key code, and writes such a hotkey back as text. Two constant tables serve both directions:
 * parsing searches them by exact name, and writing takes the first row with the wanted value, so
 * row order matters. A text passes through the binding parser first and the hotkey conversion
 * second, and the first error ends the work. Nothing is kept between calls.
 */
#include "platform/accelerator.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/text.h"

namespace app_lib::platform {
namespace {

// Several spellings share one modifier, and modifier_token answers with the topmost row, so
// Control is reported as "Ctrl" rather than "Control". Moving rows changes error messages.
constexpr std::pair<std::string_view, ShortcutModifier> kModifierTokens[] = {
    {"Cmd", ShortcutModifier::Command},
    {"Command", ShortcutModifier::Command},
    {"CmdOrCtrl", ShortcutModifier::CommandOrControl},
    {"CommandOrControl", ShortcutModifier::CommandOrControl},
    {"Left Cmd", ShortcutModifier::LeftCommand},
    {"Left Command", ShortcutModifier::LeftCommand},
    {"Right Cmd", ShortcutModifier::RightCommand},
    {"Right Command", ShortcutModifier::RightCommand},
    {"Ctrl", ShortcutModifier::Control},
    {"Control", ShortcutModifier::Control},
    {"Left Ctrl", ShortcutModifier::LeftControl},
    {"Left Control", ShortcutModifier::LeftControl},
    {"Right Ctrl", ShortcutModifier::RightControl},
    {"Right Control", ShortcutModifier::RightControl},
    {"Alt", ShortcutModifier::Option},
    {"Option", ShortcutModifier::Option},
    {"Left Alt", ShortcutModifier::LeftOption},
    {"Left Option", ShortcutModifier::LeftOption},
    {"Right Alt", ShortcutModifier::RightOption},
    {"Right Option", ShortcutModifier::RightOption},
    {"Shift", ShortcutModifier::Shift},
    {"Left Shift", ShortcutModifier::LeftShift},
    {"Right Shift", ShortcutModifier::RightShift},
    {"Fn", ShortcutModifier::Fn},
    {"Function", ShortcutModifier::Fn},
};

// The names of the keys that are neither letters, digits nor F keys. The first name of a key is
// the one written back.
constexpr std::pair<std::string_view, keyboard::KeyCode> kKeyNames[] = {
    {"Space", keyboard::kSpace},
    {"ArrowUp", keyboard::kUpArrow},
    {"ArrowDown", keyboard::kDownArrow},
    {"ArrowLeft", keyboard::kLeftArrow},
    {"ArrowRight", keyboard::kRightArrow},
    {"Enter", keyboard::kReturn},
    {"Escape", keyboard::kEscape},
    {"Tab", keyboard::kTab},
    {"Backspace", keyboard::kDelete},
    {"Backquote", keyboard::kGrave},
    {"Backslash", keyboard::kBackslash},
    {"BracketLeft", keyboard::kLeftBracket},
    {"BracketRight", keyboard::kRightBracket},
    {"Comma", keyboard::kComma},
    {"Equal", keyboard::kEqual},
    {"Minus", keyboard::kMinus},
    {"Period", keyboard::kPeriod},
    {"Quote", keyboard::kQuote},
    {"Semicolon", keyboard::kSemicolon},
    {"Slash", keyboard::kSlash},
    {"Up Arrow", keyboard::kUpArrow},
    {"Down Arrow", keyboard::kDownArrow},
    {"Left Arrow", keyboard::kLeftArrow},
    {"Right Arrow", keyboard::kRightArrow},
    {"`", keyboard::kGrave},
    {"\\", keyboard::kBackslash},
    {"[", keyboard::kLeftBracket},
    {"]", keyboard::kRightBracket},
    {",", keyboard::kComma},
    {"=", keyboard::kEqual},
    {"-", keyboard::kMinus},
    {".", keyboard::kPeriod},
    {"'", keyboard::kQuote},
    {";", keyboard::kSemicolon},
    {"/", keyboard::kSlash},
};

// Tries a single letter or digit first, then F keys, then the name table; none when nothing
// matches.
std::optional<ShortcutKey> parse_key(std::string_view token) {
  if (token.size() == 1) {
    // The character functions are undefined for negative values, which a plain char may hold,
    // hence the unsigned type.
    const auto c = static_cast<unsigned char>(token.front());
    // A locale may count bytes from 0x80 up as letters; only ASCII ones pass. Upper-casing makes
    // "k" and "K" the same key.
    if (std::isalpha(c) && c < 0x80)
      return ShortcutKey{ShortcutKeyKind::Letter, static_cast<std::uint16_t>(std::toupper(c))};
    // Stores the number, not the character: "7" gives 7.
    if (std::isdigit(c)) return ShortcutKey{ShortcutKeyKind::Digit, static_cast<std::uint16_t>(c - '0')};
  } else if (token.front() == 'F') {
    // Not empty here, because a lone "F" was already taken as a letter.
    auto digits = token.substr(1);
    // Other words that begin with F fall through to the name table.
    if (std::ranges::all_of(digits, [](unsigned char c) { return std::isdigit(c); })) {
      int value = 0;
      for (char c : digits) {
        value = value * 10 + (c - '0');
        // Checked after each digit, so a long run of digits is refused before the int can
        // overflow; "F13" stops here.
        if (value > 12) return std::nullopt;
      }
      // Refuses "F0". Leading zeros are otherwise harmless: "F05" is F5.
      if (value < 1) return std::nullopt;
      return ShortcutKey{ShortcutKeyKind::Function, static_cast<std::uint16_t>(value)};
    }
  }
  // Single punctuation marks such as "," arrive here too, being neither letter nor digit.
  for (const auto& [name, code] : kKeyNames)
    if (name == token) return ShortcutKey{ShortcutKeyKind::Named, code};
  return std::nullopt;
}

std::string_view modifier_token(ShortcutModifier modifier) {
  for (const auto& [token, m] : kModifierTokens)
    if (m == modifier) return token;
  // Every enumerator has a row, so only a value outside the enum gets this.
  return "?";
}

}  // namespace

ModifierInfo modifier_info(ShortcutModifier m) {
  using F = ModifierFamily;
  using S = ModifierSide;
  // Without a default label, compilers that warn about unhandled enumerators can point out a newly
  // added modifier.
  switch (m) {
    case ShortcutModifier::Command: return {F::Command, S::Either};
    case ShortcutModifier::LeftCommand: return {F::Command, S::Left};
    case ShortcutModifier::RightCommand: return {F::Command, S::Right};
    case ShortcutModifier::Control: return {F::Control, S::Either};
    case ShortcutModifier::LeftControl: return {F::Control, S::Left};
    case ShortcutModifier::RightControl: return {F::Control, S::Right};
    case ShortcutModifier::Option: return {F::Option, S::Either};
    case ShortcutModifier::LeftOption: return {F::Option, S::Left};
    case ShortcutModifier::RightOption: return {F::Option, S::Right};
    case ShortcutModifier::Shift: return {F::Shift, S::Either};
    case ShortcutModifier::LeftShift: return {F::Shift, S::Left};
    case ShortcutModifier::RightShift: return {F::Shift, S::Right};
    case ShortcutModifier::Fn: return {F::Fn, S::Either};
    // Control on this platform, as desktop toolkits on Linux read it.
    case ShortcutModifier::CommandOrControl: return {F::Control, S::Either};
  }
  // A value outside the enum counts as Fn, so global_hotkey refuses it.
  return {F::Fn, S::Either};
}

bool is_side_specific(ShortcutModifier modifier) {
  // Fn has the side Either, so it needs its own test; CommandOrControl and plain Shift give false.
  const auto i = modifier_info(modifier);
  return i.family == ModifierFamily::Fn || i.side != ModifierSide::Either;
}

Result<ParsedShortcut> parse_shortcut_binding(std::string_view text) {
  const auto parts = app_lib::text::split_trimmed(text, '+');
  // Also guarantees that the last part read below exists.
  if (parts.size() < 2) return fail("Shortcut must include at least one modifier and one primary key");

  ParsedShortcut parsed;
  // Every part but the last must be a modifier: "A+Ctrl" fails here on "A", while "Ctrl+Shift"
  // fails later with "Shift" as an unsupported key.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const auto* match =
        std::ranges::find_if(kModifierTokens, [&](const auto& entry) { return entry.first == parts[i]; });
    if (match == std::end(kModifierTokens)) return fail(fmt::format("Unsupported shortcut modifier: {}", parts[i]));
    parsed.modifiers.push_back(match->second);
  }
  auto key = parse_key(parts.back());
  if (!key) return fail(fmt::format("Unsupported shortcut key: {}", parts.back()));
  parsed.key = *key;
  return parsed;
}

// What the value means depends on the kind, so it must be translated by kind; 0 stands for a key
// without a code.
keyboard::KeyCode shortcut_primary_key_code(const ShortcutKey& key) {
  switch (key.kind) {
    case ShortcutKeyKind::Letter: return keyboard::letter_key_code(static_cast<char>(key.value)).value_or(0);
    case ShortcutKeyKind::Digit: return keyboard::digit_key_code(key.value).value_or(0);
    case ShortcutKeyKind::Function: return keyboard::function_key_code(key.value).value_or(0);
    // parse_key already stored the key code from the table.
    case ShortcutKeyKind::Named: return key.value;
  }
  return 0;
}

// Bits are combined with OR, so order and duplicates vanish: "CmdOrCtrl+Ctrl+K" equals "Ctrl+K".
// "CmdOrCtrl+Shift+Space" gives 2 | 1 = 3.
Result<Hotkey> global_hotkey(const ParsedShortcut& shortcut) {
  Hotkey hotkey{0, shortcut_primary_key_code(shortcut.key)};
  for (auto modifier : shortcut.modifiers) {
    // The mask has no bits for sides or Fn; letting "Left Shift" through would make it plain
    // Shift.
    if (is_side_specific(modifier))
      return fail(fmt::format("A global shortcut cannot use the modifier {}", modifier_token(modifier)));
    switch (modifier_info(modifier).family) {
      case ModifierFamily::Command: hotkey.modifiers |= kHotkeySuper; break;
      case ModifierFamily::Control: hotkey.modifiers |= kHotkeyControl; break;
      case ModifierFamily::Option: hotkey.modifiers |= kHotkeyAlt; break;
      case ModifierFamily::Shift: hotkey.modifiers |= kHotkeyShift; break;
      // Already refused above; the case keeps the switch complete.
      case ModifierFamily::Fn: break;
    }
  }
  return hotkey;
}

Result<Hotkey> parse_accelerator(std::string_view text) {
  auto parsed = parse_shortcut_binding(text);
  // The message is passed on unchanged.
  if (!parsed) return fail(parsed.error());
  return global_hotkey(*parsed);
}

// Modifiers come out in a fixed order, so "Shift+Ctrl+K" is written "Ctrl+Shift+K". The text is
// for display: the parser does not accept "Super".
std::string format_hotkey(const Hotkey& hotkey) {
  std::string out;
  if (hotkey.modifiers & kHotkeySuper) out += "Super+";
  if (hotkey.modifiers & kHotkeyControl) out += "Ctrl+";
  if (hotkey.modifiers & kHotkeyAlt) out += "Alt+";
  if (hotkey.modifiers & kHotkeyShift) out += "Shift+";
  using namespace keyboard;
  // There is no reverse lookup from code to key, so each candidate is translated forward and
  // compared.
  for (char c = 'A'; c <= 'Z'; ++c)
    if (letter_key_code(c) == hotkey.key) return out + c;
  for (int d = 0; d <= 9; ++d)
    if (digit_key_code(d) == hotkey.key) return out + static_cast<char>('0' + d);
  for (int f = 1; f <= 12; ++f)
    if (function_key_code(f) == hotkey.key) return out + "F" + std::to_string(f);
  for (const auto& [name, code] : kKeyNames)
    if (code == hotkey.key) return out + std::string(name);
  // A code without a name still shows as its number, in a form parse_key does not read.
  return out + fmt::format("Key{}", hotkey.key);
}

}  // namespace app_lib::platform
