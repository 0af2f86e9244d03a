/*
 * Checks how a paste decides on, makes and undoes a temporary change of keyboard input source,
 * using simulated sources. The plan is worked out from the current id and a platform's layout
 * table alone; preparing acts on that plan and returns a transition, which the restore needs after
 * the keys to find the way back. A put-back that could not be made then is settled by a separate
 * call with three possible outcomes. Selects show up in the timeline's log, so an empty log means
 * that no source was changed.
 */
#include <gtest/gtest.h>

#include "clipboard/input_source_plan.h"
#include "platform/sim/input_source.h"

using namespace app_lib;
using namespace app_lib::clipboard;

TEST(InputSourcePlan, LayoutsThatNeedNoSwitch) {
  struct Case {
    const LayoutTable* table;
    std::optional<std::string> id;
    bool switches;
  };
  // No id and an empty id are different cases: nullopt plans no switch, while "" is an id that the
  // table does not list and so plans one.
  const std::vector<Case> cases{
      {&apple_layout_table(), std::nullopt, false},
      {&apple_layout_table(), "com.apple.keylayout.US", false},
      {&apple_layout_table(), "com.apple.keylayout.USInternational-PC", false},
      {&apple_layout_table(), "com.apple.keylayout.us", true},  // exact case only
      {&apple_layout_table(), "com.apple.keylayout.German", true},
      {&apple_layout_table(), "com.apple.inputmethod.Kotoeri", true},
      {&apple_layout_table(), "", true},
      {&linux_layout_table(), "xkb:us", false},
      {&linux_layout_table(), "xkb:gb", false},
      {&linux_layout_table(), "xkb:us::eng", false},
      {&linux_layout_table(), "xkb:de", true},
      {&linux_layout_table(), "xkb:ru", true},
      {&linux_layout_table(), "anthy", true},
  };
  for (const auto& c : cases) {
    auto plan = plan_input_source_transition(c.id, *c.table);
    EXPECT_EQ(plan.switched, c.switches) << c.id.value_or("(none)");
    // The previous id is filled in only for a planned switch. For the "" row it must hold an empty
    // string, not nullopt, or the way back would be lost.
    EXPECT_EQ(plan.previous_id, c.switches ? c.id : std::nullopt);
  }
}

TEST(InputSourcePlan, DiagnosticsRecords) {
  struct Case {
    std::optional<std::string> id;
    std::string prefix;
    const LayoutTable* table;
    Json expected;
  };
  // The restore delay follows the input method flag, not the switch: xkb:de plans a switch yet
  // keeps 250 ms, while SCIM, matched by its prefix, gets 1500 ms.
  const std::vector<Case> cases{
      {"com.apple.keylayout.ABC", "com.apple.inputmethod.", &apple_layout_table(),
       {{"pasteStrategy", "clipboard-cmd-v"}, {"currentInputSourceId", "com.apple.keylayout.ABC"},
        {"currentInputSourceIsIme", false}, {"clipboardRestoreDelayMs", 250}, {"willSwitchToQwerty", false}}},
      {"com.apple.inputmethod.SCIM", "com.apple.inputmethod.", &apple_layout_table(),
       {{"pasteStrategy", "clipboard-cmd-v"}, {"currentInputSourceId", "com.apple.inputmethod.SCIM"},
        {"currentInputSourceIsIme", true}, {"clipboardRestoreDelayMs", 1500}, {"willSwitchToQwerty", true}}},
      {std::nullopt, "com.apple.inputmethod.", &apple_layout_table(),
       {{"pasteStrategy", "clipboard-cmd-v"}, {"currentInputSourceId", nullptr}, {"currentInputSourceIsIme", false},
        {"clipboardRestoreDelayMs", 250}, {"willSwitchToQwerty", false}}},
      {"xkb:de", "", &linux_layout_table(),
       {{"pasteStrategy", "clipboard-cmd-v"}, {"currentInputSourceId", "xkb:de"}, {"currentInputSourceIsIme", false},
        {"clipboardRestoreDelayMs", 250}, {"willSwitchToQwerty", true}}},
  };
  for (const auto& c : cases) {
    platform::sim::Timeline timeline;
    platform::sim::InputSources sources(timeline);
    sources.current = c.id;
    // Any id starts with an empty prefix, so a row without one gets a prefix that its id cannot
    // match.
    if (!c.prefix.empty()) sources.input_method_prefix = c.prefix;
    else sources.input_method_prefix = "\x01never";
    EXPECT_EQ(paste_diagnostics_json(current_paste_diagnostics(sources, *c.table)), c.expected);
    // The diagnostics report the plan, not whether a plain layout is actually enabled.
    EXPECT_TRUE(timeline.log().empty());
  }
}

TEST(InputSourcePlan, PrepareAndRestore) {
  platform::sim::Timeline timeline;
  platform::sim::InputSources sources(timeline);
  sources.current = "xkb:de";
  // The empty id and xkb:de come first and are passed over, as neither is a plain layout. With
  // xkb:us::eng ahead of xkb:us, the result shows that the order of this list decides.
  sources.enabled = std::vector<std::string>{"", "xkb:de", "xkb:us::eng", "xkb:us"};
  auto t = prepare_input_source_for_paste(sources, linux_layout_table());
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, (InputSourceTransition{"xkb:de", true}));
  EXPECT_EQ(sources.current, "xkb:us::eng");  // the first enabled plain layout
  ASSERT_TRUE(restore_input_source_after_paste(sources, *t));
  EXPECT_EQ(sources.current, "xkb:de");

  // Nothing to select when the previous source is current already.
  sources.enabled.reset();
  // The list of enabled sources is unavailable from here on. This still succeeds because the
  // current source is compared with the previous one before the list is needed.
  EXPECT_TRUE(restore_input_source_after_paste(sources, *t));
  sources.current = "xkb:us";
  // Now xkb:us is current and xkb:de has to be selected, which needs the list, so its absence
  // becomes the error.
  auto listed = restore_input_source_after_paste(sources, *t);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), "Failed to list available keyboard input sources");
  // A plain layout is current already, so preparing succeeds without the list.
  auto unlisted = prepare_input_source_for_paste(sources, linux_layout_table());
  ASSERT_TRUE(unlisted);
  EXPECT_FALSE(unlisted->switched);
  // A transition that records no switch leaves nothing to undo, so the missing list does not
  // matter here either.
  EXPECT_TRUE(restore_input_source_after_paste(sources, {}));
}

// A framework that does not answer: its source is not known, so nothing is switched and the paste
// fails there; the diagnostics report no source.
TEST(InputSourcePlan, SourcesThatDoNotAnswer) {
  platform::sim::Timeline timeline;
  platform::sim::InputSources sources(timeline);
  sources.current = "xkb:de";
  sources.enabled = std::vector<std::string>{"xkb:de", "xkb:us"};
  sources.answering = false;
  auto prepared = prepare_input_source_for_paste(sources, linux_layout_table());
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error(), "Failed to read the keyboard input source: the input method did not answer");
  // The transition claims a switch and xkb:de is current already, but that cannot be known without
  // an answer, so the restore reports the failed read and not success.
  auto restored = restore_input_source_after_paste(sources, {"xkb:de", true});
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error(), "Failed to read the keyboard input source: the input method did not answer");
  EXPECT_EQ(current_paste_diagnostics(sources, linux_layout_table()).current_input_source_id, std::nullopt);
  // With the source unknown, the delay falls back to the ordinary one instead of failing.
  EXPECT_EQ(current_clipboard_restore_delay_for_paste(sources), kClipboardRestoreDelay);
  EXPECT_TRUE(timeline.log().empty());
}

// An owed put-back selects the user's source only while the one the paste left is current.
TEST(InputSourcePlan, OwedPutBacks) {
  struct Case {
    std::string name;
    std::optional<std::string> current;
    std::vector<std::string> enabled;
    bool answering;
    int status;  // of selecting the user's source
    OwedOutcome outcome;
    std::optional<std::string> after;
  };
  // Back covers both a select made now and a source that is already the user's. Dropped ends the
  // debt without touching the current source; StillOwed also leaves it alone but keeps the debt
  // for another try.
  const std::vector<Case> cases{
      {"still the paste's source", "xkb:us::eng", {"chewing", "xkb:us::eng"}, true, 0, OwedOutcome::Back, "chewing"},
      {"back already", "chewing", {"chewing", "xkb:us::eng"}, true, 0, OwedOutcome::Back, "chewing"},
      {"the user chose another since", "anthy", {"chewing", "anthy", "xkb:us::eng"}, true, 0, OwedOutcome::Dropped, "anthy"},
      {"the user's source is gone", "xkb:us::eng", {"xkb:us::eng"}, true, 0, OwedOutcome::Dropped, "xkb:us::eng"},
      {"no answer", "xkb:us::eng", {"chewing", "xkb:us::eng"}, false, 0, OwedOutcome::StillOwed, "xkb:us::eng"},
      {"the select is refused", "xkb:us::eng", {"chewing", "xkb:us::eng"}, true, 5, OwedOutcome::StillOwed, "xkb:us::eng"},
  };
  for (const auto& c : cases) {
    platform::sim::Timeline timeline;
    platform::sim::InputSources sources(timeline);
    sources.current = c.current;
    sources.enabled = c.enabled;
    sources.answering = c.answering;
    // Zero stands for a select that succeeds, so only other values are registered, and only for
    // the user's source.
    if (c.status) sources.statuses["chewing"] = c.status;
    // The user's source comes first, then the one the paste left. With anthy current, neither
    // matches, so the user's later choice stays.
    EXPECT_EQ(put_back_owed_input_source(sources, {"chewing", "xkb:us::eng"}), c.outcome) << c.name;
    EXPECT_EQ(sources.current, c.after) << c.name;
  }
}
