/*
 * Changes the trigger of a dictation action and turns global shortcut presses into dictation
 * events. plan_registry_update works the change out from values alone; apply_trigger_change
 * carries it out under the bindings lock, starting the listener if needed, releasing old
 * shortcuts, registering the new one and storing the new list last. When the service refuses a
 * step, the shortcuts released so far are registered again. handle_shortcut_event reads the same
 * list from the other end, to find the actions that belong to a reported hotkey.
 */
#include "hotkey/registry.h"

#include <algorithm>

#include "base/logging.h"

namespace app_lib::hotkey {
namespace {

constexpr std::string_view kTarget = "app_lib::hotkey";

// What the service holds for this text right now. A text it cannot parse is taken as held, so
// that the service's own error comes back from the attempt.
bool is_registered(platform::GlobalShortcutService& service, const std::string& text) {
  auto hotkey = platform::parse_accelerator(text);
  return !hotkey || service.is_registered(*hotkey);
}

}  // namespace

Result<std::optional<RegistryPlan>> plan_registry_update(const std::vector<HotkeyBinding>& bindings,
                                                         HotkeyAction action, const OptionalTrigger& trigger) {
  const auto current = std::ranges::find(bindings, action, &HotkeyBinding::action);
  if (current != bindings.end() && current->trigger == trigger) return std::optional<RegistryPlan>{};

  RegistryPlan plan;
  // A trigger of the modifier listener has no accelerator text, so there is nothing to release at
  // the service.
  if (current != bindings.end() && current->trigger)
    if (auto value = global_shortcut_value(*current->trigger)) plan.unregister.push_back(*value);
  if (trigger) plan.register_text = global_shortcut_value(*trigger);
  plan.next = bindings;

  // The recording hotkey has precedence: the formatted one may not overlap it, while a change of
  // another action removes the bindings it overlaps. Setting Recording to right_control, for
  // example, drops a formatted binding on Ctrl+Space, as a modifier-only trigger has no primary
  // key to tell them apart.
  if (action == HotkeyAction::RecordingFormatted) {
    const auto recording = std::ranges::find(bindings, HotkeyAction::Recording, &HotkeyBinding::action);
    if (recording != bindings.end() && triggers_overlap(recording->trigger, trigger))
      return fail("That shortcut is already used by the recording hotkey.");
  } else {
    std::erase_if(plan.next, [&](const HotkeyBinding& b) {
      // The action's own entry stays, to be updated in its slot below. An overlap implies that
      // b.trigger is set, because an absent trigger overlaps nothing.
      if (b.action == action || !triggers_overlap(b.trigger, trigger)) return false;
      if (auto value = global_shortcut_value(*b.trigger)) plan.unregister.push_back(*value);
      return true;
    });
  }

  // Clearing a trigger does not remove the entry; it stays in the list with an absent trigger.
  const auto slot = std::ranges::find(plan.next, action, &HotkeyBinding::action);
  if (slot != plan.next.end())
    slot->trigger = trigger;
  else
    plan.next.push_back({trigger, action});
  plan.needs_modifier_listener = needs_modifier_listener(trigger);
  return std::optional<RegistryPlan>{std::move(plan)};
}

VoidResult apply_trigger_change(shell::AppHandle& app, HotkeyState& state, HotkeyAction action,
                                const OptionalTrigger& trigger) {
  auto shared = state.bindings();
  PoisonGuard lock(shared->mutex);
  if (lock.poisoned()) return fail("Failed to access hotkey state");
  auto service = state.shortcut_service();

  // An unchanged trigger costs nothing, unless its shortcut was lost by an earlier failure: then
  // the same request registers it again.
  const auto current = std::ranges::find(shared->list, action, &HotkeyBinding::action);
  const bool unchanged = current != shared->list.end() && current->trigger == trigger;
  if (unchanged) {
    // Without a value there is no trigger, or it is the modifier listener's, and the service
    // cannot have lost it.
    auto value = trigger ? global_shortcut_value(*trigger) : std::nullopt;
    if (!value || is_registered(*service, *value)) return {};
  }

  RegistryPlan plan;
  if (unchanged) {
    plan.register_text = global_shortcut_value(*trigger);
    plan.next = shared->list;
    plan.needs_modifier_listener = false;
  } else {
    // The plan is empty only for an unchanged trigger, which the same test has sorted out above,
    // so a successful result can be dereferenced twice.
    auto planned = plan_registry_update(shared->list, action, trigger);
    if (!planned) return fail(planned.error());
    plan = std::move(**planned);
  }

  // Started before the service is touched, so a failure here has nothing to roll back.
  if (plan.needs_modifier_listener) {
    if (auto started = state.ensure_modifier_listener_started(app); !started) return started;
  }

  // Only what the service really holds is released; a shortcut lost earlier is already free.
  std::vector<std::string> released;
  for (const auto& text : plan.unregister) {
    if (!is_registered(*service, text)) continue;
    if (auto result = service->unregister_accelerator(text); !result) {
      // Put back what this call released, so no stored binding is left without its shortcut.
      for (const auto& undo : released) (void)service->register_accelerator(undo);
      return fail(result.error());
    }
    released.push_back(text);
  }

  if (plan.register_text) {
    if (auto result = service->register_accelerator(*plan.register_text); !result) {
      for (const auto& undo : released) {
        if (auto again = service->register_accelerator(undo); !again)
          logging::warn(kTarget, "Failed to restore hotkey {}: {}", logging::escape(undo), again.error());
      }
      return fail(result.error());
    }
  }

  // Stored last, so each early return above leaves the old list in place.
  shared->list = std::move(plan.next);
  return {};
}

void handle_shortcut_event(shell::AppHandle& app, HotkeyState& state, const platform::Hotkey& hotkey,
                           platform::ShortcutState shortcut_state) {
  // Copied so that emit runs without the bindings lock. The mutex is not recursive, and code
  // reached from emit could not take it otherwise.
  std::vector<HotkeyBinding> bindings;
  {
    auto shared = state.bindings();
    PoisonGuard lock(shared->mutex);
    if (lock.poisoned()) return;
    bindings = shared->list;
  }
  std::vector<HotkeyAction> actions;
  // Compares parsed hotkeys, not texts. A trigger of the modifier listener has no global hotkey
  // and so does not match.
  for (const auto& binding : bindings)
    if (binding.trigger && binding.trigger->global_hotkey() == hotkey) actions.push_back(binding.action);
  for (auto action : actions) {
    const auto name = shortcut_state == platform::ShortcutState::Pressed ? event_name(action) : release_event_name(action);
    app.emit(name, nullptr);
  }
}

}  // namespace app_lib::hotkey
