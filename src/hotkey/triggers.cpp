#include "hotkey/triggers.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include <fmt/format.h>

#include "base/text.h"

namespace app_lib::hotkey {
namespace keyboard = platform::keyboard;

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

constexpr std::pair<std::string_view, TriggerKind> kWireKinds[] = {
    {"left_command", TriggerKind::MetaLeft},     {"right_command", TriggerKind::MetaRight},
    {"left_control", TriggerKind::ControlLeft},  {"right_control", TriggerKind::ControlRight},
    {"left_option", TriggerKind::AltLeft},       {"right_option", TriggerKind::AltRight},
    {"left_shift", TriggerKind::ShiftLeft},      {"right_shift", TriggerKind::ShiftRight},
    {"fn", TriggerKind::Fn},                     {"shortcut", TriggerKind::Shortcut},
};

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

std::optional<ShortcutKey> parse_key(std::string_view token) {
  if (token.size() == 1) {
    const auto c = static_cast<unsigned char>(token.front());
    if (std::isalpha(c) && c < 0x80)
      return ShortcutKey{ShortcutKeyKind::Letter, static_cast<std::uint16_t>(std::toupper(c))};
    if (std::isdigit(c)) return ShortcutKey{ShortcutKeyKind::Digit, static_cast<std::uint16_t>(c - '0')};
  } else if (token.front() == 'F') {
    auto digits = token.substr(1);
    if (std::ranges::all_of(digits, [](unsigned char c) { return std::isdigit(c); })) {
      int value = 0;
      for (char c : digits) {
        value = value * 10 + (c - '0');
        if (value > 12) return std::nullopt;
      }
      if (value < 1) return std::nullopt;
      return ShortcutKey{ShortcutKeyKind::Function, static_cast<std::uint16_t>(value)};
    }
  }
  if (auto code = keyboard::named_key_code(token)) return ShortcutKey{ShortcutKeyKind::Named, *code};
  return std::nullopt;
}

enum class Family { Command, Control, Option, Shift, Fn };
enum class Side { None, Left, Right };

struct ModifierInfo {
  Family family;
  Side side;
};

ModifierInfo info(ShortcutModifier m) {
  switch (m) {
    case ShortcutModifier::Command: return {Family::Command, Side::None};
    case ShortcutModifier::LeftCommand: return {Family::Command, Side::Left};
    case ShortcutModifier::RightCommand: return {Family::Command, Side::Right};
    case ShortcutModifier::Control: return {Family::Control, Side::None};
    case ShortcutModifier::LeftControl: return {Family::Control, Side::Left};
    case ShortcutModifier::RightControl: return {Family::Control, Side::Right};
    case ShortcutModifier::Option: return {Family::Option, Side::None};
    case ShortcutModifier::LeftOption: return {Family::Option, Side::Left};
    case ShortcutModifier::RightOption: return {Family::Option, Side::Right};
    case ShortcutModifier::Shift: return {Family::Shift, Side::None};
    case ShortcutModifier::LeftShift: return {Family::Shift, Side::Left};
    case ShortcutModifier::RightShift: return {Family::Shift, Side::Right};
    case ShortcutModifier::Fn: return {Family::Fn, Side::None};
    // Control on this platform, as desktop toolkits on Linux read it.
    case ShortcutModifier::CommandOrControl: return {Family::Control, Side::None};
  }
  return {Family::Fn, Side::None};
}

ModifierRequirement apply_side(ModifierRequirement current, Side side) {
  if (side == Side::None) return ModifierRequirement::Either;
  const auto same = side == Side::Left ? ModifierRequirement::Left : ModifierRequirement::Right;
  const auto other = side == Side::Left ? ModifierRequirement::Right : ModifierRequirement::Left;
  if (current == ModifierRequirement::None) return same;
  if (current == other) return ModifierRequirement::Both;
  return current;
}

ModifierRequirements single_key_requirements(TriggerKind kind) {
  ModifierRequirements r;
  switch (kind) {
    case TriggerKind::MetaLeft: r.command = ModifierRequirement::Left; break;
    case TriggerKind::MetaRight: r.command = ModifierRequirement::Right; break;
    case TriggerKind::ControlLeft: r.control = ModifierRequirement::Left; break;
    case TriggerKind::ControlRight: r.control = ModifierRequirement::Right; break;
    case TriggerKind::AltLeft: r.option = ModifierRequirement::Left; break;
    case TriggerKind::AltRight: r.option = ModifierRequirement::Right; break;
    case TriggerKind::ShiftLeft: r.shift = ModifierRequirement::Left; break;
    case TriggerKind::ShiftRight: r.shift = ModifierRequirement::Right; break;
    case TriggerKind::Fn: r.fn = true; break;
    case TriggerKind::Shortcut: break;
  }
  return r;
}

}  // namespace

std::string_view trigger_wire_value(TriggerKind kind) {
  for (const auto& [wire, k] : kWireKinds)
    if (k == kind) return wire;
  return "none";
}

bool is_side_specific(ShortcutModifier modifier) {
  const auto i = info(modifier);
  return i.family == Family::Fn || i.side != Side::None;
}

Result<OptionalTrigger> parse_recording_trigger(std::string_view kind, std::string_view shortcut) {
  if (kind == "none") return OptionalTrigger{};
  const auto* match = std::ranges::find_if(kWireKinds, [&](const auto& entry) { return entry.first == kind; });
  if (match == std::end(kWireKinds)) return fail(fmt::format("Unsupported recording trigger: {}", kind));
  // X11 never sees the Fn key, so a trigger that needs it could never fire.
  if (match->second == TriggerKind::Fn) return fail(std::string(kFnUnavailable));
  if (match->second != TriggerKind::Shortcut) return OptionalTrigger{RecordingTrigger{match->second, {}}};

  std::string text(app_lib::text::trim(shortcut));
  replace_all(text, "CommandOrControl", "CmdOrCtrl");
  replace_all(text, "Command", "Cmd");
  replace_all(text, "Control", "Ctrl");
  replace_all(text, "Option", "Alt");
  if (text.empty()) return fail("Shortcut cannot be empty");
  auto parsed = parse_shortcut_binding(text);
  if (!parsed) return fail(parsed.error());
  if (std::ranges::find(parsed->modifiers, ShortcutModifier::Fn) != parsed->modifiers.end())
    return fail(std::string(kFnUnavailable));
  return OptionalTrigger{RecordingTrigger{TriggerKind::Shortcut, std::move(text)}};
}

Result<ParsedShortcut> parse_shortcut_binding(std::string_view text) {
  const auto parts = app_lib::text::split_trimmed(text, '+');
  if (parts.size() < 2) return fail("Shortcut must include at least one modifier and one primary key");

  ParsedShortcut parsed;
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

keyboard::KeyCode shortcut_primary_key_code(const ShortcutKey& key) {
  switch (key.kind) {
    case ShortcutKeyKind::Letter: return keyboard::letter_key_code(static_cast<char>(key.value)).value_or(0);
    case ShortcutKeyKind::Digit: return keyboard::digit_key_code(key.value).value_or(0);
    case ShortcutKeyKind::Function: return keyboard::function_key_code(key.value).value_or(0);
    case ShortcutKeyKind::Named: return key.value;
  }
  return 0;
}

ModifierRequirements shortcut_modifier_requirements(const std::vector<ShortcutModifier>& modifiers) {
  ModifierRequirements r;
  for (auto m : modifiers) {
    const auto i = info(m);
    switch (i.family) {
      case Family::Command: r.command = apply_side(r.command, i.side); break;
      case Family::Control: r.control = apply_side(r.control, i.side); break;
      case Family::Option: r.option = apply_side(r.option, i.side); break;
      case Family::Shift: r.shift = apply_side(r.shift, i.side); break;
      case Family::Fn: r.fn = true; break;
    }
  }
  return r;
}

std::optional<TriggerRequirements> trigger_requirements(const RecordingTrigger& trigger) {
  if (trigger.is_modifier_only()) return TriggerRequirements{single_key_requirements(trigger.kind), std::nullopt};
  auto parsed = parse_shortcut_binding(trigger.shortcut);
  if (!parsed) return std::nullopt;
  return TriggerRequirements{shortcut_modifier_requirements(parsed->modifiers),
                             shortcut_primary_key_code(parsed->key)};
}

bool requirement_overlap(ModifierRequirement a, ModifierRequirement b) {
  using R = ModifierRequirement;
  if (a == R::None || b == R::None) return a == b;
  if (a == R::Either || b == R::Either) return true;
  return a == b;
}

bool triggers_overlap(const OptionalTrigger& a, const OptionalTrigger& b) {
  if (!a || !b) return false;
  const auto ra = trigger_requirements(*a);
  const auto rb = trigger_requirements(*b);
  if (ra && rb) {
    if (ra->modifiers.fn != rb->modifiers.fn) return false;
    if (ra->key_code && rb->key_code && *ra->key_code != *rb->key_code) return false;
    return requirement_overlap(ra->modifiers.command, rb->modifiers.command) &&
           requirement_overlap(ra->modifiers.control, rb->modifiers.control) &&
           requirement_overlap(ra->modifiers.option, rb->modifiers.option) &&
           requirement_overlap(ra->modifiers.shift, rb->modifiers.shift);
  }
  return *a == *b;
}

std::optional<std::string> global_shortcut_value(const RecordingTrigger& trigger) {
  if (trigger.is_modifier_only()) return std::nullopt;
  auto parsed = parse_shortcut_binding(trigger.shortcut);
  if (parsed && std::ranges::any_of(parsed->modifiers, is_side_specific)) return std::nullopt;
  return trigger.shortcut;
}

bool needs_modifier_listener(const OptionalTrigger& trigger) {
  return trigger && !global_shortcut_value(*trigger);
}

}  // namespace app_lib::hotkey
