/*
 * Recognises held modifier keys and side-specific shortcuts in the stream of raw key events and
 * emits their dictation events. An event enters at handle_raw_key_event, which copies the
 * bindings, locks the listener state, lets KeyEventDeriver classify the event and hands the result
 * to handle_locked. That function compares it with the bindings and the record of pressed
 * modifiers, and remembers the presses that emitted something so that the release can emit its
 * counterpart. The order of the modifier table ties these steps together, since its positions
 * index the record of pressed keys. Events are emitted while the state mutex is held.
 */
#include "hotkey/modifier_listener.h"

#include <algorithm>

namespace app_lib::hotkey {
namespace kb = platform::keyboard;

// The order is a contract: handle_locked reads pressed by fixed numbers, from 0 and 1 for the
// command keys to 8 for Fn, and ModifierPress::key stores such an index too. Both keys of a family
// carry the same flag, so a flag alone does not tell left from right.
const std::array<ModifierKeyInfo, 9>& modifier_keys() {
  static const std::array<ModifierKeyInfo, 9> keys = {{
      {"MetaLeft", kb::kLeftCommand, kb::kCommandFlag, TriggerKind::MetaLeft},
      {"MetaRight", kb::kRightCommand, kb::kCommandFlag, TriggerKind::MetaRight},
      {"ControlLeft", kb::kLeftControl, kb::kControlFlag, TriggerKind::ControlLeft},
      {"ControlRight", kb::kRightControl, kb::kControlFlag, TriggerKind::ControlRight},
      {"AltLeft", kb::kLeftOption, kb::kOptionFlag, TriggerKind::AltLeft},
      {"AltRight", kb::kRightOption, kb::kOptionFlag, TriggerKind::AltRight},
      {"ShiftLeft", kb::kLeftShift, kb::kShiftFlag, TriggerKind::ShiftLeft},
      {"ShiftRight", kb::kRightShift, kb::kShiftFlag, TriggerKind::ShiftRight},
      {"Fn", kb::kFunction, kb::kFunctionFlag, TriggerKind::Fn},
  }};
  return keys;
}

namespace {

std::optional<std::size_t> key_index(kb::KeyCode code) {
  const auto& keys = modifier_keys();
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keys[i].key_code == code) return i;
  return std::nullopt;
}

std::optional<std::size_t> trigger_index(TriggerKind kind) {
  const auto& keys = modifier_keys();
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keys[i].trigger == kind) return i;
  return std::nullopt;
}

// Left and Right are exclusive: with both Shift keys down, Left fails while Either and Both match.
// None demands that neither key is down, so an extra modifier keeps a shortcut from firing.
bool family_matches(ModifierRequirement requirement, bool left, bool right) {
  switch (requirement) {
    case ModifierRequirement::None: return !left && !right;
    case ModifierRequirement::Either: return left || right;
    case ModifierRequirement::Left: return left && !right;
    case ModifierRequirement::Right: return right && !left;
    case ModifierRequirement::Both: return left && right;
  }
  return false;
}

// The listener's shortcuts: those naming a side or Fn, with their requirements.
std::optional<TriggerRequirements> listener_shortcut(const HotkeyBinding& binding) {
  if (!binding.trigger || binding.trigger->kind() != TriggerKind::Shortcut) return std::nullopt;
  const auto& parsed = binding.trigger->parsed();
  // A shortcut without a side goes to the global shortcut service; matching it here as well would
  // emit its events twice.
  if (!parsed || !std::ranges::any_of(parsed->modifiers, is_side_specific)) return std::nullopt;
  return TriggerRequirements{shortcut_modifier_requirements(parsed->modifiers), shortcut_primary_key_code(parsed->key)};
}

}  // namespace

// Rebuilt from the keys that are down, not toggled bit by bit: with both Control keys held,
// letting go of the left one leaves the control flag set.
std::uint32_t KeyEventDeriver::family_flags() const {
  std::uint32_t flags = 0;
  for (auto key : down_)
    if (auto flag = kb::modifier_family_flag(key)) flags |= *flag;
  return flags;
}

std::optional<ModifierMonitorEvent> KeyEventDeriver::derive(const platform::RawKeyEvent& raw) {
  const bool modifier = kb::is_modifier_key(raw.key);
  if (raw.pressed) {
    // insert tells whether the key was new. The set is updated before family_flags runs, so the
    // flags of a modifier's press already include that modifier.
    const bool repeat = !down_.insert(raw.key).second;
    if (modifier) {
      if (repeat) return std::nullopt;
      return ModifierMonitorEvent{MonitorEventType::FlagsChanged, raw.key, family_flags(), false};
    }
    return ModifierMonitorEvent{MonitorEventType::KeyDown, raw.key, family_flags(), repeat};
  }
  down_.erase(raw.key);
  if (modifier) return ModifierMonitorEvent{MonitorEventType::FlagsChanged, raw.key, family_flags(), false};
  return ModifierMonitorEvent{MonitorEventType::KeyUp, raw.key, family_flags(), false};
}

ModifierTriggerOutcome evaluate_modifier_trigger_event(TriggerKind trigger, kb::KeyCode key_code, std::uint32_t flags,
                                                       bool key_was_pressed) {
  const auto index = trigger_index(trigger);
  if (!index || modifier_keys()[*index].key_code != key_code) return ModifierTriggerOutcome::Nothing;
  // The family flag decides, not the side: with the other key of the family still down the flag
  // stays set, so letting go of the trigger key is not seen as a release.
  if (flags & modifier_keys()[*index].family_flag)
    return key_was_pressed ? ModifierTriggerOutcome::StillHeld : ModifierTriggerOutcome::Pressed;
  // A release whose press is not on record gives Nothing, so a key held across a change of
  // bindings sends no stray release event.
  return key_was_pressed ? ModifierTriggerOutcome::Released : ModifierTriggerOutcome::Nothing;
}

std::string_view chord_event_name(HotkeyAction action) {
  return action == HotkeyAction::Recording ? "recording-trigger-chorded" : "recording-formatted-trigger-chorded";
}

namespace {

// Another key went down: every modifier trigger held at that moment becomes a chord.
void mark_chords(shell::AppHandle& app, ModifierListenerState& state, kb::KeyCode key_code) {
  for (auto& press : state.modifier_presses) {
    // A press is marked once, so further keys send no second chord event, and the trigger's own
    // key does not chord with itself.
    if (press.chorded || modifier_keys()[press.key].key_code == key_code) continue;
    press.chorded = true;
    app.emit(chord_event_name(press.action), nullptr);
  }
}

void handle_locked(shell::AppHandle& app, ModifierListenerState& state, const std::vector<HotkeyBinding>& bindings,
                   const ModifierMonitorEvent& event) {
  // Presses recorded under the old bindings are dropped with them, because their actions may no
  // longer exist or may have another trigger.
  if (bindings != state.snapshot) {
    state.snapshot = bindings;
    state.active_presses.clear();
    state.modifier_presses.clear();
    state.pressed.fill(false);
  }
  const auto& keys = modifier_keys();
  switch (event.type) {
    case MonitorEventType::KeyDown: {
      if (event.is_repeat) return;
      // Done before the match, so the chord event of a modifier trigger already held goes out
      // ahead of the shortcut's own event.
      mark_chords(app, state, event.key_code);
      for (const auto& binding : state.snapshot) {
        auto requirements = listener_shortcut(binding);
        // A shortcut whose primary key has no key code holds an empty optional here, which differs
        // from every code, so it does not match.
        if (!requirements || requirements->key_code != event.key_code) continue;
        const auto& m = requirements->modifiers;
        const auto& p = state.pressed;
        // The numbers are modifier_keys() positions. A shortcut of right Control and a letter
        // needs p[3] true and the other eight false.
        if (family_matches(m.command, p[0], p[1]) && family_matches(m.control, p[2], p[3]) &&
            family_matches(m.option, p[4], p[5]) && family_matches(m.shift, p[6], p[7]) && p[8] == m.fn) {
          // Stored under the primary key, so the release event follows that key going up, even
          // when the modifiers were let go first.
          state.active_presses.emplace_back(binding.action, event.key_code);
          app.emit(event_name(binding.action), nullptr);
        }
      }
      return;
    }
    case MonitorEventType::KeyUp: {
      std::vector<HotkeyAction> released;
      std::erase_if(state.active_presses, [&](const auto& press) {
        if (press.second != event.key_code) return false;
        released.push_back(press.first);
        return true;
      });
      for (auto action : released) app.emit(release_event_name(action), nullptr);
      return;
    }
    case MonitorEventType::FlagsChanged: {
      std::vector<HotkeyAction> pressed;
      std::vector<HotkeyAction> released;
      const auto index = key_index(event.key_code);
      // Must read pressed before it is updated below: the old value tells a fresh press, which
      // makes a chord, from a release.
      if (index && !state.pressed[*index] && (event.flags & keys[*index].family_flag)) mark_chords(app, state, event.key_code);
      for (const auto& binding : state.snapshot) {
        if (!binding.trigger || !binding.trigger->is_modifier_only()) continue;
        const auto trigger_key = trigger_index(binding.trigger->kind());
        const bool was_pressed = trigger_key && state.pressed[*trigger_key];
        switch (evaluate_modifier_trigger_event(binding.trigger->kind(), event.key_code, event.flags, was_pressed)) {
          case ModifierTriggerOutcome::Pressed:
            pressed.push_back(binding.action);
            // Pressed and Released are returned only for a kind found in the table, so trigger_key
            // holds a value in both cases.
            state.modifier_presses.push_back({binding.action, *trigger_key, false});
            break;
          case ModifierTriggerOutcome::Released: {
            // A chord's release toggles nothing.
            bool chorded = false;
            std::erase_if(state.modifier_presses, [&](const ModifierPress& press) {
              if (press.action != binding.action || press.key != *trigger_key) return false;
              chorded = press.chorded;
              return true;
            });
            if (!chorded) released.push_back(binding.action);
            break;
          }
          default: break;
        }
      }
      if (index) {
        const bool active = (event.flags & keys[*index].family_flag) != 0;
        // Written after the loop, which needs the state from before this event to tell a press
        // from a hold.
        state.pressed[*index] = active;
        app.emit("recording-modifier-capture", Json{{"code", keys[*index].code}, {"active", active}});
      }
      for (auto action : pressed) app.emit(event_name(action), nullptr);
      for (auto action : released) app.emit(release_event_name(action), nullptr);
      return;
    }
  }
}

std::optional<std::vector<HotkeyBinding>> copy_bindings(SharedBindings& bindings) {
  // The lock ends with this function, so the bindings mutex is free again before the state mutex
  // is taken.
  PoisonGuard lock(bindings.mutex);
  if (lock.poisoned()) return std::nullopt;
  return bindings.list;
}

}  // namespace

void handle_raw_key_event(shell::AppHandle& app, SharedBindings& bindings, ModifierListenerState& state,
                          const platform::RawKeyEvent& raw) {
  auto copy = copy_bindings(bindings);
  if (!copy) return;
  PoisonGuard lock(state.mutex);
  if (lock.poisoned()) return;
  // The state mutex covers the deriver too, as its set of keys depends on the order of events. An
  // exception from here on poisons the mutex, and later events are then dropped.
  auto event = state.deriver.derive(raw);
  if (event) handle_locked(app, state, *copy, *event);
}

}  // namespace app_lib::hotkey
