/*
 * Checks how raw key presses and releases turn into dictation events. Most tests bind a trigger,
 * play keys into the simulated monitor and compare the events collected by the test application.
 * Two tests call the inner steps directly: deriving modifier changes from single keys, and judging
 * one modifier trigger from its key, the flags and its earlier state. The last one plays keys from
 * another thread and shows that they are handled once the main loop runs.
 */
#include <gtest/gtest.h>

#include "hotkey/modifier_listener.h"
#include "hotkey/commands.h"
#include "platform/sim/global_shortcut_sim.h"
#include "platform/sim/key_monitor_sim.h"
#include "test_app.h"

using namespace app_lib;
using namespace app_lib::hotkey;
namespace kb = app_lib::platform::keyboard;

namespace {

using Strings = std::vector<std::string>;

// A step of a key sequence: a key going down or up.
struct Step {
  kb::KeyCode key;
  bool down;
};
Step d(kb::KeyCode key) { return {key, true}; }
Step u(kb::KeyCode key) { return {key, false}; }

// One row of the sequence table. The recording shortcut is filled in only for the kind "shortcut";
// for a single modifier key the kind says everything.
struct ListenerCase {
  std::string name;
  std::string recording_kind;
  std::string recording_shortcut;
  std::string formatted_shortcut;  // "" for none
  std::vector<Step> steps;
  Strings expected;  // dictation events; captures are written "capture Code active"
};

// Reduces the emitted events to their names, in the order they were sent. With captures on, the
// payload is folded into the text, so the code ShiftLeft with active true becomes "capture
// ShiftLeft on".
Strings names(test::TestApp& app, bool with_captures) {
  Strings out;
  for (auto& e : app.emitted()) {
    if (e.event == "recording-modifier-capture") {
      if (with_captures)
        out.push_back("capture " + e.payload["code"].get<std::string>() + " " +
                      (e.payload["active"].get<bool>() ? "on" : "off"));
      // Reached with captures off as well, so the raw capture event name never gets into the
      // result.
      continue;
    }
    out.push_back(e.event);
  }
  return out;
}

// The test shares the service and the monitor with the state, so keys played here reach the
// listener that the state installs.
struct ListenerFixture {
  test::TestApp app;
  std::shared_ptr<HotkeyState> state = std::make_shared<HotkeyState>();
  std::shared_ptr<platform::sim::SimGlobalShortcutService> service =
      std::make_shared<platform::sim::SimGlobalShortcutService>();
  std::shared_ptr<platform::sim::SimKeyMonitor> keys = std::make_shared<platform::sim::SimKeyMonitor>();

  // The platform services go in first, because binding a trigger and starting the listener both
  // work through them.
  ListenerFixture() { state->use_platform(service, keys); }
};

constexpr const char* kPress = "recording-toggle-requested";
constexpr const char* kRelease = "recording-released";
constexpr const char* kFPress = "recording-formatted-toggle-requested";
constexpr const char* kFRelease = "recording-formatted-released";
constexpr const char* kChord = "recording-trigger-chorded";

}  // namespace

TEST(ModifierListener, TriggersOnKeySequences) {
  // Releases follow the family flag, not just the key. With Left Command held, Right Command down
  // fires; Right Command up leaves the Command flag set, so it is still held and nothing is sent.
  // After Left Command comes up, a second Right Command down is no new press, and its release with
  // the flag clear ends the first one: one press and one release in all. For shortcuts, naming a
  // side for one modifier gives the whole shortcut to the listener, while a modifier without a
  // side, as Shift in Right Alt+Shift+K, accepts either key.
  const std::vector<ListenerCase> cases = {
      {"right command alone", "right_command", "", "",
       {d(kb::kRightCommand), u(kb::kRightCommand)}, {kPress, kRelease}},
      {"other keys while the trigger is held make one chord, and its release is not sent", "right_command", "", "",
       {d(kb::kRightCommand), d(kb::kLeftShift), u(kb::kLeftShift), d(kb::kK), u(kb::kK), u(kb::kRightCommand)},
       {kPress, kChord}},
      {"a key with the trigger held is a chord (Right Ctrl+K)", "right_control", "", "",
       {d(kb::kRightControl), d(kb::kK), u(kb::kK), u(kb::kRightControl)}, {kPress, kChord}},
      {"the other key of the family joining is a chord", "right_control", "", "",
       {d(kb::kRightControl), d(kb::kLeftControl), u(kb::kLeftControl), u(kb::kRightControl)}, {kPress, kChord}},
      {"after a chord the trigger held alone dictates again", "right_control", "", "",
       {d(kb::kRightControl), d(kb::kK), u(kb::kK), u(kb::kRightControl), d(kb::kRightControl), u(kb::kRightControl)},
       {kPress, kChord, kPress, kRelease}},
      {"a key released after the trigger's press is no chord", "right_control", "", "",
       {d(kb::kK), d(kb::kRightControl), u(kb::kK), u(kb::kRightControl)}, {kPress, kRelease}},
      {"a held trigger key repeats without new events", "right_control", "", "",
       {d(kb::kRightControl), d(kb::kRightControl), d(kb::kRightControl), u(kb::kRightControl)}, {kPress, kRelease}},
      {"pressing the trigger with the other side held fires", "right_command", "", "",
       {d(kb::kLeftCommand), d(kb::kRightCommand)}, {kPress}},
      {"releasing the trigger with the other side still held is no release", "right_command", "", "",
       {d(kb::kLeftCommand), d(kb::kRightCommand), u(kb::kRightCommand)}, {kPress}},
      {"the trigger counts as held until its own key comes up with the family clear", "right_command", "", "",
       {d(kb::kLeftCommand), d(kb::kRightCommand), u(kb::kRightCommand), u(kb::kLeftCommand), d(kb::kRightCommand),
        u(kb::kRightCommand)},
       {kPress, kRelease}},
      {"the other key of the family does not fire", "right_control", "", "",
       {d(kb::kLeftControl), u(kb::kLeftControl)}, {}},
      {"caps lock changes nothing", "right_shift", "", "", {d(kb::kCapsLock), u(kb::kCapsLock)}, {}},
      {"side shortcut fires with exactly its modifiers", "shortcut", "CmdOrCtrl+Shift+Space",
       "Left Ctrl+Left Shift+K",
       {d(kb::kLeftControl), d(kb::kLeftShift), d(kb::kK), u(kb::kK), u(kb::kLeftShift), u(kb::kLeftControl)},
       {kFPress, kFRelease}},
      {"side shortcut does not fire with the other side also down", "shortcut", "CmdOrCtrl+Shift+Space",
       "Left Ctrl+Left Shift+K",
       {d(kb::kLeftControl), d(kb::kLeftShift), d(kb::kRightShift), d(kb::kK), u(kb::kK)}, {}},
      {"side shortcut does not fire with an extra family down", "shortcut", "CmdOrCtrl+Shift+Space",
       "Left Ctrl+Left Shift+K",
       {d(kb::kLeftControl), d(kb::kLeftShift), d(kb::kLeftOption), d(kb::kK), u(kb::kK)}, {}},
      {"held primary key repeats emit nothing", "shortcut", "CmdOrCtrl+Shift+Space", "Left Ctrl+Left Shift+K",
       {d(kb::kLeftControl), d(kb::kLeftShift), d(kb::kK), d(kb::kK), d(kb::kK), u(kb::kK)}, {kFPress, kFRelease}},
      {"modifiers released before the key: the release comes with the key", "shortcut", "CmdOrCtrl+Shift+Space",
       "Left Ctrl+Left Shift+K",
       {d(kb::kLeftControl), d(kb::kLeftShift), d(kb::kK), u(kb::kLeftShift), u(kb::kLeftControl), u(kb::kK)},
       {kFPress, kFRelease}},
      {"a family-generic shortcut belongs to the global service", "shortcut", "Ctrl+Shift+K", "",
       {d(kb::kLeftControl), d(kb::kLeftShift), d(kb::kK), u(kb::kK)}, {}},
      {"either-side requirement of a listener shortcut", "shortcut", "Right Alt+Shift+K", "",
       {d(kb::kRightOption), d(kb::kRightShift), d(kb::kK), u(kb::kK)}, {kPress, kRelease}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each row keeps held keys and bindings from leaking into the next one.
    ListenerFixture f;
    ASSERT_TRUE(set_recording_trigger(f.app, *f.state, c.recording_kind, c.recording_shortcut));
    // In these rows the recording shortcut names no side and stays with the global service, which
    // the played keys do not reach. Whatever is emitted therefore comes from the formatted
    // binding.
    if (!c.formatted_shortcut.empty()) {
      ASSERT_TRUE(set_action_trigger(f.app, *f.state, "recording_formatted", "shortcut", c.formatted_shortcut));
    }
    // A shortcut that belongs to the global service does not need the listener. Starting it here
    // makes an empty result mean that the listener ignored the keys, not that none was running.
    ASSERT_TRUE(ensure_hotkey_modifier_listener(f.app, *f.state));
    for (auto step : c.steps) f.keys->key(step.key, step.down);
    // Captures are left out because each modifier change in a sequence would add one and hide the
    // trigger events.
    EXPECT_EQ(names(f.app, false), c.expected);
  }
}

TEST(ModifierListener, ReportsEveryModifierChangeToTheRecorder) {
  ListenerFixture f;
  ASSERT_TRUE(ensure_hotkey_modifier_listener(f.app, *f.state));
  // Caps Lock and A are mixed in because neither may be reported: nine steps give six captures.
  for (auto step : {d(kb::kLeftShift), d(kb::kRightShift), u(kb::kLeftShift), d(kb::kCapsLock), d(kb::kA),
                    u(kb::kA), u(kb::kRightShift), d(kb::kRightOption), u(kb::kRightOption)})
    f.keys->key(step.key, step.down);
  // With the right Shift still down the family stays active when the left one comes up.
  EXPECT_EQ(names(f.app, true), (Strings{"capture ShiftLeft on", "capture ShiftRight on", "capture ShiftLeft on",
                                         "capture ShiftRight off", "capture AltRight on", "capture AltRight off"}));
  // names() reads just two fields of the payload, so one event is compared whole to catch any
  // extra field.
  auto first = f.app.emitted().front();
  EXPECT_EQ(first.payload, (Json{{"code", "ShiftLeft"}, {"active", true}}));
}

TEST(ModifierListener, ABindingChangeClearsActivePresses) {
  ListenerFixture f;
  // Naming the left side makes this a listener shortcut, so binding it also starts the listener.
  ASSERT_TRUE(set_recording_trigger(f.app, *f.state, "shortcut", "Left Ctrl+K"));
  f.keys->down(kb::kLeftControl);
  f.keys->down(kb::kK);
  // K is still down at this point. The change forgets its active press, so the K release below
  // finds nothing to end and no release event follows the toggle. This holds even though the
  // changed binding is the other action's and goes to the global service.
  ASSERT_TRUE(set_action_trigger(f.app, *f.state, "recording_formatted", "shortcut", "Ctrl+Alt+F"));
  f.keys->up(kb::kK);
  EXPECT_EQ(names(f.app, false), Strings{kPress});
}

TEST(ModifierListener, EvaluatesOneModifierTrigger) {
  using O = ModifierTriggerOutcome;
  struct Case {
    kb::KeyCode key;
    std::uint32_t flags;
    bool was_pressed;
    O outcome;
  };
  // The flags describe the modifiers after the event. The key code tells the sides apart, so Left
  // Command gives nothing although the Command flag is set. Only the trigger's own family flag
  // counts: Right Command with just the Shift flag left is a release.
  const std::vector<Case> cases = {
      {kb::kRightCommand, kb::kCommandFlag, false, O::Pressed},
      {kb::kRightCommand, kb::kCommandFlag, true, O::StillHeld},
      {kb::kRightCommand, 0, true, O::Released},
      {kb::kRightCommand, 0, false, O::Nothing},
      {kb::kLeftCommand, kb::kCommandFlag, false, O::Nothing},
      {kb::kRightCommand, kb::kShiftFlag, true, O::Released},
  };
  for (const auto& c : cases)
    EXPECT_EQ(evaluate_modifier_trigger_event(TriggerKind::MetaRight, c.key, c.flags, c.was_pressed), c.outcome);
}

TEST(ModifierListener, DerivesFlagsChangesFromModifierKeys) {
  // One deriver serves the whole test because it remembers which keys are down; each result
  // depends on the calls before it.
  KeyEventDeriver deriver;
  auto ev = deriver.derive({kb::kLeftShift, true});
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->type, MonitorEventType::FlagsChanged);
  EXPECT_EQ(ev->flags, kb::kShiftFlag);
  EXPECT_FALSE(deriver.derive({kb::kLeftShift, true}));  // a modifier's repeat
  ev = deriver.derive({kb::kK, true});
  EXPECT_EQ(ev->type, MonitorEventType::KeyDown);
  EXPECT_FALSE(ev->is_repeat);
  // A repeated ordinary key is still delivered, marked as a repeat, whereas a repeated modifier
  // gives no event at all.
  EXPECT_TRUE(deriver.derive({kb::kK, true})->is_repeat);
  EXPECT_EQ(deriver.derive({kb::kK, false})->type, MonitorEventType::KeyUp);
  ev = deriver.derive({kb::kLeftShift, false});
  EXPECT_EQ(ev->type, MonitorEventType::FlagsChanged);
  EXPECT_EQ(ev->flags, 0u);
}

TEST(ModifierListener, KeyEventsFromAnotherThreadAreHandledOnTheMainThread) {
  ListenerFixture f;
  ASSERT_TRUE(set_recording_trigger(f.app, *f.state, "right_control", ""));
  std::thread monitor([&] {
    f.keys->down(kb::kRightControl);
    f.keys->up(kb::kRightControl);
    EXPECT_TRUE(f.app.emitted().empty());  // nothing runs until the main loop does
    // The stop is requested behind both keys and before the loop has started. The loop must still
    // run the key work queued ahead of it, or the two expected events would be missing.
    f.app.stop_loop();
  });
  // Joining before the loop runs keeps the check inside the thread valid; with the loop already
  // running, events could appear before it.
  monitor.join();
  f.app.run_loop();
  EXPECT_EQ(names(f.app, false), (Strings{kPress, kRelease}));
}
