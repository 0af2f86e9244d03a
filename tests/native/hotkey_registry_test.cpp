/*
 * Checks how recording actions are bound to triggers and how a failed change is undone. The first
 * test covers the planning step alone, which turns the current bindings and a request into
 * shortcuts to unregister, one to register and the next binding list. The others send requests
 * through simulated services, then compare the registered hotkeys, the bindings and the emitted
 * events. Their fixture initialises the plugin first, so they begin with the default recording
 * shortcut registered.
 */
#include <gtest/gtest.h>

#include "hotkey/registry.h"
#include "hotkey/commands.h"
#include "platform/sim/global_shortcut_sim.h"
#include "platform/sim/key_monitor_sim.h"
#include "test_app.h"

using namespace app_lib;
using namespace app_lib::hotkey;

namespace {

RecordingTrigger shortcut(std::string text) { return {TriggerKind::Shortcut, std::move(text)}; }
// The text stays empty because the kind alone names the key.
RecordingTrigger single(TriggerKind kind) { return {kind, {}}; }

struct Fixture : ::testing::Test {
  test::TestApp app;
  std::shared_ptr<HotkeyState> state = std::make_shared<HotkeyState>();
  std::shared_ptr<platform::sim::SimGlobalShortcutService> service =
      std::make_shared<platform::sim::SimGlobalShortcutService>();
  std::shared_ptr<platform::sim::SimKeyMonitor> keys = std::make_shared<platform::sim::SimKeyMonitor>();
  std::unique_ptr<shell::Plugin> service_plugin;

  void SetUp() override {
    // The services must be in place before the plugin's init, which registers the default shortcut
    // with them.
    state->use_platform(service, keys);
    service_plugin = plugin(state);
    ASSERT_TRUE(service_plugin->init(app));
  }

  // Returns a copy taken under the lock, so the checks work on a snapshot. The local shared
  // pointer is declared before the guard and so outlives it, which keeps the mutex alive until it
  // is unlocked.
  std::vector<HotkeyBinding> bindings() {
    auto shared = state->bindings();
    PoisonGuard lock(shared->mutex);
    return shared->list;
  }

  // Makes a request with the same strings the command takes. The text is omitted for kinds without
  // a shortcut, such as "none" and "right_control".
  Result<Json> set(std::string action, std::string kind, std::string text = "") {
    return set_action_trigger(app, *state, action, kind, text);
  }

  std::vector<std::string> event_names() {
    std::vector<std::string> names;
    for (auto& e : app.emitted()) names.push_back(e.event);
    return names;
  }

  // Hotkeys come back in their formatted form, so a request for CmdOrCtrl+Shift+Space is seen here
  // as Ctrl+Shift+Space.
  std::vector<std::string> registered() {
    std::vector<std::string> out;
    for (auto& h : service->registered()) out.push_back(platform::format_hotkey(h));
    return out;
  }
};

using Registry = Fixture;
using Strings = std::vector<std::string>;

}  // namespace

TEST(RegistryPlan, ComputesWhatToUnregisterRegisterAndKeep) {
  const std::vector<HotkeyBinding> start = {{shortcut("CmdOrCtrl+Shift+Space"), HotkeyAction::Recording},
                                            {shortcut("CmdOrCtrl+Shift+F"), HotkeyAction::RecordingFormatted}};
  struct Case {
    std::string name;
    HotkeyAction action;
    OptionalTrigger trigger;
    Strings unregister;
    // Has no value when the new trigger needs nothing from the global service: a modifier key, a
    // side shortcut or none.
    std::optional<std::string> register_text;
    std::vector<HotkeyBinding> next;
    bool listener;
  };
  // When recording takes CmdOrCtrl+Shift+F from the formatted action, both old shortcuts are
  // unregistered, that one is registered again for recording, and the list shrinks from two
  // bindings to one. Removing the recording trigger is different: its binding stays in the list
  // without a trigger.
  const std::vector<Case> cases = {
      {"recording to another global shortcut", HotkeyAction::Recording, shortcut("Ctrl+Alt+R"),
       {"CmdOrCtrl+Shift+Space"}, "Ctrl+Alt+R",
       {{shortcut("Ctrl+Alt+R"), HotkeyAction::Recording}, start[1]}, false},
      {"recording takes the formatted shortcut, which is dropped", HotkeyAction::Recording,
       shortcut("CmdOrCtrl+Shift+F"), {"CmdOrCtrl+Shift+Space", "CmdOrCtrl+Shift+F"}, "CmdOrCtrl+Shift+F",
       {{shortcut("CmdOrCtrl+Shift+F"), HotkeyAction::Recording}}, false},
      {"recording to a modifier key", HotkeyAction::Recording, single(TriggerKind::ControlRight),
       {"CmdOrCtrl+Shift+Space"}, std::nullopt,
       {{single(TriggerKind::ControlRight), HotkeyAction::Recording}, start[1]}, true},
      {"recording to none keeps the formatted binding", HotkeyAction::Recording, std::nullopt,
       {"CmdOrCtrl+Shift+Space"}, std::nullopt, {{std::nullopt, HotkeyAction::Recording}, start[1]}, false},
      {"formatted to a side shortcut", HotkeyAction::RecordingFormatted, shortcut("Left Ctrl+Left Shift+K"),
       {"CmdOrCtrl+Shift+F"}, std::nullopt,
       {start[0], {shortcut("Left Ctrl+Left Shift+K"), HotkeyAction::RecordingFormatted}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The result has two layers: an error refuses the request, an empty plan means nothing has to
    // change, and a filled one holds the steps.
    auto plan = plan_registry_update(start, c.action, c.trigger);
    ASSERT_TRUE(plan) << plan.error();
    ASSERT_TRUE(plan->has_value());
    // The order counts: the recording shortcut goes before the formatted one it takes over.
    EXPECT_EQ((*plan)->unregister, c.unregister);
    EXPECT_EQ((*plan)->register_text, c.register_text);
    EXPECT_EQ((*plan)->next, c.next);
    EXPECT_EQ((*plan)->needs_modifier_listener, c.listener);
  }

  auto same = plan_registry_update(start, HotkeyAction::Recording, shortcut("CmdOrCtrl+Shift+Space"));
  ASSERT_TRUE(same);
  EXPECT_FALSE(same->has_value());

  // The bound text is CmdOrCtrl+Shift+Space, so a clash is found by the resolved hotkey, not by
  // the spelling. Taking over works one way only: the formatted action may not take the recording
  // shortcut.
  auto clash = plan_registry_update(start, HotkeyAction::RecordingFormatted, shortcut("Ctrl+Shift+Space"));
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error(), "That shortcut is already used by the recording hotkey.");

  // The first formatted binding is appended after the recording one.
  auto first = plan_registry_update({start[0]}, HotkeyAction::RecordingFormatted, shortcut("Ctrl+Alt+F"));
  ASSERT_TRUE(first && first->has_value());
  EXPECT_EQ((*first)->next, (std::vector<HotkeyBinding>{start[0], {shortcut("Ctrl+Alt+F"), HotkeyAction::RecordingFormatted}}));
}

TEST_F(Registry, StartsWithTheDefaultShortcutRegistered) {
  EXPECT_EQ(registered(), Strings{"Ctrl+Shift+Space"});
  EXPECT_EQ(bindings(), (std::vector<HotkeyBinding>{{shortcut("CmdOrCtrl+Shift+Space"), HotkeyAction::Recording}}));
}

TEST_F(Registry, RefusedRequestsChangeNothing) {
  // Names are matched with their case, so "Recording", "Fn" and "cmd" are unknown, while "fn" is
  // known but refused as unavailable. A shortcut of just a space counts as empty.
  const std::vector<std::tuple<std::string, std::string, std::string, std::string>> cases = {
      {"Recording", "shortcut", "Ctrl+K", "Unsupported hotkey action: Recording"},
      {"recording", "Fn", "", "Unsupported recording trigger: Fn"},
      {"recording", "fn", "", "The Fn key is not available on this system"},
      {"recording", "shortcut", " ", "Shortcut cannot be empty"},
      {"recording", "shortcut", "cmd+K", "Unsupported shortcut modifier: cmd"},
      {"recording_formatted", "shortcut", "Ctrl+Shift+Space", "That shortcut is already used by the recording hotkey."},
  };
  // Comparing the service's calls also catches a refused request that unregisters a shortcut and
  // then puts it back.
  const auto before_calls = service->calls();
  for (const auto& [action, kind, text, error] : cases) {
    SCOPED_TRACE(action + " " + kind + " " + text);
    auto result = set(action, kind, text);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), error);
  }
  EXPECT_EQ(service->calls(), before_calls);
  EXPECT_EQ(bindings().size(), 1u);
}

TEST_F(Registry, UnchangedTriggerTouchesNothing) {
  const auto before = service->calls();
  // CommandOrControl is another spelling of CmdOrCtrl, so this equals the default binding and
  // needs no service call.
  ASSERT_TRUE(set("recording", "shortcut", "CommandOrControl+Shift+Space"));
  EXPECT_EQ(service->calls(), before);
}

TEST_F(Registry, ChangingTheRecordingShortcutMovesTheRegistration) {
  ASSERT_TRUE(set("recording", "shortcut", "Ctrl+Alt+R"));
  EXPECT_EQ(registered(), Strings{"Ctrl+Alt+R"});
  ASSERT_TRUE(set("recording", "none"));
  EXPECT_TRUE(registered().empty());
  EXPECT_EQ(bindings(), (std::vector<HotkeyBinding>{{std::nullopt, HotkeyAction::Recording}}));
}

TEST_F(Registry, RecordingTakesTheFormattedShortcutAndDropsIt) {
  ASSERT_TRUE(set("recording_formatted", "shortcut", "CommandOrControl+Shift+F"));
  EXPECT_EQ(bindings().size(), 2u);
  ASSERT_TRUE(set("recording", "shortcut", "Ctrl+Shift+F"));
  // The binding keeps the spelling of the new request, and the formatted action has no entry left.
  EXPECT_EQ(bindings(), (std::vector<HotkeyBinding>{{shortcut("Ctrl+Shift+F"), HotkeyAction::Recording}}));
  EXPECT_EQ(registered(), Strings{"Ctrl+Shift+F"});
  // One press must give the recording event alone, with nothing from the action that lost the
  // shortcut.
  service->press("Ctrl+Shift+F");
  EXPECT_EQ(event_names(), Strings{"recording-toggle-requested"});
}

TEST_F(Registry, ARefusedShortcutRestoresThePreviousOne) {
  service->mark_taken(*platform::parse_accelerator("Ctrl+Alt+T"));
  auto result = set("recording", "shortcut", "Ctrl+Alt+T");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to register hotkey Ctrl+Alt+T: it is already in use by another application");
  // The default is unregistered before the new shortcut is tried, so a refusal has to register it
  // again. The press below shows that its handler is back as well.
  EXPECT_EQ(registered(), Strings{"Ctrl+Shift+Space"});
  EXPECT_EQ(bindings()[0].trigger, shortcut("CmdOrCtrl+Shift+Space"));
  service->press("Ctrl+Shift+Space");
  EXPECT_EQ(event_names(), Strings{"recording-toggle-requested"});
}

TEST_F(Registry, AFailedUnregisterLeavesNoBindingWithoutItsShortcut) {
  ASSERT_TRUE(set("recording_formatted", "shortcut", "CmdOrCtrl+Shift+F"));
  // Taking the formatted shortcut unregisters the recording one, then fails on the formatted one.
  service->fail_next_unregisters({"", "unregister refused"});
  auto result = set("recording", "shortcut", "Ctrl+Shift+F");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "unregister refused");
  EXPECT_EQ(bindings().size(), 2u);
  // The recording shortcut was released and had to be put back, while the formatted one was never
  // let go. Sorting makes the check independent of the order in which they were registered.
  auto held = registered();
  std::ranges::sort(held);
  EXPECT_EQ(held, (Strings{"Ctrl+Shift+F", "Ctrl+Shift+Space"}));
}

TEST_F(Registry, ALostShortcutIsRegisteredAgainByTheSameRequest) {
  // The restore after a refused shortcut fails too: the default is lost.
  service->fail_next_registers({"taken", "restore failed"});
  ASSERT_FALSE(set("recording", "shortcut", "Ctrl+Alt+T"));
  EXPECT_TRUE(registered().empty());
  // A request equal to the current binding normally touches nothing. Here it must still register
  // the shortcut, because the service no longer holds it.
  ASSERT_TRUE(set("recording", "shortcut", "CmdOrCtrl+Shift+Space"));
  EXPECT_EQ(registered(), Strings{"Ctrl+Shift+Space"});
}

TEST_F(Registry, ListenerTriggersStartTheListenerOnce) {
  EXPECT_FALSE(state->modifier_listener_started());
  ASSERT_TRUE(set("recording", "right_control"));
  ASSERT_TRUE(set("recording_formatted", "shortcut", "Left Ctrl+Left Shift+K"));
  // Both triggers above already needed the listener, so this third demand must find it running and
  // leave the start count at one.
  ASSERT_TRUE(ensure_hotkey_modifier_listener(app, *state));
  EXPECT_TRUE(state->modifier_listener_started());
  EXPECT_EQ(keys->start_calls, 1);
  // Neither a modifier key nor a side shortcut is held by the global service, so the default is
  // gone and nothing replaces it.
  EXPECT_TRUE(registered().empty());
}

TEST_F(Registry, AListenerThatCannotStartFailsTheChangeAndIsTriedAgain) {
  keys->start_error = "Failed to start the keyboard listener.";
  auto result = set("recording", "right_control");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to start the keyboard listener.");
  // The failed start leaves the old shortcut working and the listener marked as not started, so
  // the same request can try again.
  EXPECT_EQ(registered(), Strings{"Ctrl+Shift+Space"});
  EXPECT_FALSE(state->modifier_listener_started());
  keys->start_error.clear();
  ASSERT_TRUE(set("recording", "right_control"));
  EXPECT_TRUE(state->modifier_listener_started());
}

TEST_F(Registry, ConcurrentListenerStartsInstallOneListenerAndReturnAfterIt) {
  std::vector<std::thread> callers;
  std::atomic<int> ok = 0;
  // Four callers race for one start. One that loses the race has to wait for the winner: if it
  // returned early it could see no listener, and the count would stay below four.
  for (int i = 0; i < 4; ++i)
    callers.emplace_back([&] {
      if (state->ensure_modifier_listener_started(app)) {
        // Success is only reported once the listener is in place.
        if (keys->listener_count() == 1) ++ok;
      }
    });
  for (auto& t : callers) t.join();
  EXPECT_EQ(ok, 4);
  // Checked again after the joins, to catch a second listener installed after the callers had
  // counted.
  EXPECT_EQ(keys->listener_count(), 1u);
}

TEST_F(Registry, ShortcutEventsEmitOnePressAndOneRelease) {
  ASSERT_TRUE(set("recording_formatted", "shortcut", "Ctrl+Alt+F"));
  service->press("Ctrl+Shift+Space");
  service->release("Ctrl+Shift+Space");
  service->press("Ctrl+Alt+F");
  service->release("Ctrl+Alt+F");
  EXPECT_EQ(event_names(), (Strings{"recording-toggle-requested", "recording-released",
                                    "recording-formatted-toggle-requested", "recording-formatted-released"}));
  for (auto& e : app.emitted()) {
    EXPECT_EQ(e.target, "");
    EXPECT_TRUE(e.payload.is_null());
  }
}

TEST_F(Registry, ShortcutEventsWithoutABindingEmitNothing) {
  // Calls the handler directly, past the service, with a hotkey that was never bound. The second
  // call uses the default after its binding was replaced, as a late press would: the lookup goes
  // by the current bindings.
  handle_shortcut_event(app, *state, platform::Hotkey{0, platform::keyboard::kEscape}, platform::ShortcutState::Pressed);
  ASSERT_TRUE(set("recording", "shortcut", "Ctrl+Alt+R"));
  handle_shortcut_event(app, *state, *platform::parse_accelerator("Ctrl+Shift+Space"), platform::ShortcutState::Pressed);
  EXPECT_TRUE(app.emitted().empty());
}

TEST_F(Registry, APoisonedBindingLockRefusesChanges) {
  auto shared = state->bindings();
  try {
    PoisonGuard lock(shared->mutex);
    // The exception unwinds the guard while it holds the lock, which marks the mutex as poisoned
    // for later users.
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  auto result = set("recording", "shortcut", "Ctrl+Alt+R");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to access hotkey state");
  // Finding the binding for a press needs the same lock, so the event is dropped and no exception
  // reaches the caller.
  service->press("Ctrl+Shift+Space");
  EXPECT_TRUE(app.emitted().empty());
}
