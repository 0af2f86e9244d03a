/*
 * Builds trigger values from the texts of the web UI and compares and routes them.
 * parse_recording_trigger normalises and checks the input, and the RecordingTrigger constructor
 * keeps the parsed form. trigger_requirements reduces single keys and shortcuts to one shape, a
 * demand per modifier family plus an optional key code, and triggers_overlap compares two of
 * these. global_shortcut_value makes the routing decision, and needs_modifier_listener is derived
 * from it, so a trigger that is present goes to one side or the other.
 */
#include "hotkey/triggers.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "base/text.h"

namespace app_lib::hotkey {
namespace keyboard = platform::keyboard;

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement is not scanned again. The text
  // to find must not be empty: it would match at each position and the loop would not end.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Searched in both directions, by wire value when parsing and by kind when writing, so a new kind
// needs its entry here for both.
constexpr std::pair<std::string_view, TriggerKind> kWireKinds[] = {
    {"left_command", TriggerKind::MetaLeft},     {"right_command", TriggerKind::MetaRight},
    {"left_control", TriggerKind::ControlLeft},  {"right_control", TriggerKind::ControlRight},
    {"left_option", TriggerKind::AltLeft},       {"right_option", TriggerKind::AltRight},
    {"left_shift", TriggerKind::ShiftLeft},      {"right_shift", TriggerKind::ShiftRight},
    {"fn", TriggerKind::Fn},                     {"shortcut", TriggerKind::Shortcut},
};

// Folds one more modifier into a family's demand: None and Left give Left, Left and Right give
// Both, Left twice stays Left. Either replaces what was there, and a side that follows Either
// changes nothing.
ModifierRequirement apply_side(ModifierRequirement current, platform::ModifierSide side) {
  if (side == platform::ModifierSide::Either) return ModifierRequirement::Either;
  const auto same = side == platform::ModifierSide::Left ? ModifierRequirement::Left : ModifierRequirement::Right;
  const auto other = side == platform::ModifierSide::Left ? ModifierRequirement::Right : ModifierRequirement::Left;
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

RecordingTrigger::RecordingTrigger(TriggerKind kind, std::string shortcut)
    : kind_(kind), shortcut_(std::move(shortcut)) {
  if (kind_ != TriggerKind::Shortcut) return;
  // A parse error only leaves parsed_ empty. parse_recording_trigger parses the text before
  // constructing, so that it can return the message.
  if (auto parsed = parse_shortcut_binding(shortcut_)) parsed_ = std::move(*parsed);
  // A side-specific shortcut keeps parsed_, which the listener matches against, but gets no global
  // hotkey.
  if (!parsed_ || std::ranges::any_of(parsed_->modifiers, is_side_specific)) return;
  if (auto hotkey = platform::global_hotkey(*parsed_)) global_hotkey_ = *hotkey;
}

std::string_view trigger_wire_value(TriggerKind kind) {
  for (const auto& [wire, k] : kWireKinds)
    if (k == kind) return wire;
  return "none";
}

Result<OptionalTrigger> parse_recording_trigger(std::string_view kind, std::string_view shortcut) {
  if (kind == "none") return OptionalTrigger{};
  const auto* match = std::ranges::find_if(kWireKinds, [&](const auto& entry) { return entry.first == kind; });
  if (match == std::end(kWireKinds)) return fail(fmt::format("Unsupported recording trigger: {}", kind));
  // X11 never sees the Fn key, so a trigger that needs it could never fire.
  if (match->second == TriggerKind::Fn) return fail(std::string(kFnUnavailable));
  // The shortcut argument is ignored for a single key and an empty text is stored, so two triggers
  // of the same key compare equal.
  if (match->second != TriggerKind::Shortcut) return OptionalTrigger{RecordingTrigger{match->second, {}}};

  std::string text(app_lib::text::trim(shortcut));
  // Triggers are compared by their text, so the long names are shortened before it is stored:
  // "Option+Space" and "Alt+Space" both end as "Alt+Space".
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

ModifierRequirements shortcut_modifier_requirements(const std::vector<ShortcutModifier>& modifiers) {
  ModifierRequirements r;
  for (auto m : modifiers) {
    const auto i = platform::modifier_info(m);
    using F = platform::ModifierFamily;
    switch (i.family) {
      case F::Command: r.command = apply_side(r.command, i.side); break;
      case F::Control: r.control = apply_side(r.control, i.side); break;
      case F::Option: r.option = apply_side(r.option, i.side); break;
      case F::Shift: r.shift = apply_side(r.shift, i.side); break;
      case F::Fn: r.fn = true; break;
    }
  }
  return r;
}

std::optional<TriggerRequirements> trigger_requirements(const RecordingTrigger& trigger) {
  if (trigger.is_modifier_only()) return TriggerRequirements{single_key_requirements(trigger.kind()), std::nullopt};
  const auto& parsed = trigger.parsed();
  if (!parsed) return std::nullopt;
  return TriggerRequirements{shortcut_modifier_requirements(parsed->modifiers),
                             shortcut_primary_key_code(parsed->key)};
}

// Tells whether one state of a family's two keys can meet both demands. Either overlaps Left,
// Right and Both; Left and Both exclude each other, since Left wants the right key up. None agrees
// only with None.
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
    // Key codes count only when both triggers have one. So right_control overlaps a Ctrl+Space
    // that names no side, because Right meets Either, but not Ctrl+Shift+Space, where shift is
    // None against Either.
    if (ra->key_code && rb->key_code && *ra->key_code != *rb->key_code) return false;
    return requirement_overlap(ra->modifiers.command, rb->modifiers.command) &&
           requirement_overlap(ra->modifiers.control, rb->modifiers.control) &&
           requirement_overlap(ra->modifiers.option, rb->modifiers.option) &&
           requirement_overlap(ra->modifiers.shift, rb->modifiers.shift);
  }
  // Without requirements for both, as with a text that does not parse, only identical triggers
  // overlap.
  return *a == *b;
}

std::optional<std::string> global_shortcut_value(const RecordingTrigger& trigger) {
  if (trigger.is_modifier_only()) return std::nullopt;
  const auto& parsed = trigger.parsed();
  // A text that does not parse passes this test and is returned, so it is routed to the service
  // and not to the listener.
  if (parsed && std::ranges::any_of(parsed->modifiers, is_side_specific)) return std::nullopt;
  return trigger.shortcut();
}

bool needs_modifier_listener(const OptionalTrigger& trigger) {
  return trigger && !global_shortcut_value(*trigger);
}

}  // namespace app_lib::hotkey
