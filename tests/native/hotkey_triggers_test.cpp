#include <gtest/gtest.h>

#include "hotkey/triggers.h"
#include "platform/global_shortcut.h"

using namespace app_lib;
using namespace app_lib::hotkey;
using R = ModifierRequirement;

namespace {

RecordingTrigger shortcut(std::string text) { return {TriggerKind::Shortcut, std::move(text)}; }
RecordingTrigger single(TriggerKind kind) { return {kind, {}}; }

struct TriggerCase {
  std::string kind;
  std::string shortcut;
  std::optional<std::string> stored;  // the normalised shortcut text; "" for a modifier-only kind
  std::string error;                  // when refused
};

}  // namespace

TEST(RecordingTrigger, ParsesWireValuesAndNormalisesShortcuts) {
  const std::vector<TriggerCase> cases = {
      {"shortcut", "  CommandOrControl+Shift+Space  ", "CmdOrCtrl+Shift+Space", ""},
      {"shortcut", "Left Command+Left Shift+K", "Left Cmd+Left Shift+K", ""},
      {"shortcut", "Right Option+K", "Right Alt+K", ""},
      {"shortcut", "Control+Option+A", "Ctrl+Alt+A", ""},
      {"shortcut", "Cmd + Shift + Space", "Cmd + Shift + Space", ""},
      {"shortcut", "Cmd+a", "Cmd+a", ""},
      {"shortcut", "Cmd+F05", "Cmd+F05", ""},
      {"shortcut", "Ctrl+F", "Ctrl+F", ""},
      {"shortcut", "Ctrl+[", "Ctrl+[", ""},
      {"shortcut", "   ", std::nullopt, "Shortcut cannot be empty"},
      {"shortcut", "", std::nullopt, "Shortcut cannot be empty"},
      {"shortcut", "cmd+K", std::nullopt, "Unsupported shortcut modifier: cmd"},
      {"shortcut", "Cmd+space", std::nullopt, "Unsupported shortcut key: space"},
      {"shortcut", "Cmd+Shift", std::nullopt, "Unsupported shortcut key: Shift"},
      {"shortcut", "Cmd+Space+K", std::nullopt, "Unsupported shortcut modifier: Space"},
      {"shortcut", "Foo+Bar", std::nullopt, "Unsupported shortcut modifier: Foo"},
      {"shortcut", "Cmd+", std::nullopt, "Shortcut must include at least one modifier and one primary key"},
      {"shortcut", "+K", std::nullopt, "Shortcut must include at least one modifier and one primary key"},
      {"shortcut", "K", std::nullopt, "Shortcut must include at least one modifier and one primary key"},
      {"shortcut", "Cmd+F0", std::nullopt, "Unsupported shortcut key: F0"},
      {"shortcut", "Cmd+F13", std::nullopt, "Unsupported shortcut key: F13"},
      {"shortcut", "Cmd+F-5", std::nullopt, "Unsupported shortcut key: F-5"},
      {"shortcut", "Fn+K", std::nullopt, "The Fn key is not available on this system"},
      {"shortcut", "Function+Left Shift+K", std::nullopt, "The Fn key is not available on this system"},
      {"right_command", "ignored", "", ""},
      {"left_control", "", "", ""},
      {"right_shift", "", "", ""},
      {"fn", "", std::nullopt, "The Fn key is not available on this system"},
      {"Fn", "", std::nullopt, "Unsupported recording trigger: Fn"},
      {"Right_command", "", std::nullopt, "Unsupported recording trigger: Right_command"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind + " / " + c.shortcut);
    auto parsed = parse_recording_trigger(c.kind, c.shortcut);
    if (!c.stored) {
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error(), c.error);
      continue;
    }
    ASSERT_TRUE(parsed) << parsed.error();
    ASSERT_TRUE(parsed->has_value());
    EXPECT_EQ(trigger_wire_value((*parsed)->kind), c.kind);
    EXPECT_EQ((*parsed)->shortcut, *c.stored);
  }
}

TEST(RecordingTrigger, NoneIsNoTrigger) {
  auto parsed = parse_recording_trigger("none", "Cmd+K");
  ASSERT_TRUE(parsed);
  EXPECT_FALSE(parsed->has_value());
}

TEST(ShortcutGrammar, KeysAndTheirCodes) {
  const std::vector<std::pair<std::string, std::uint16_t>> cases = {
      {"Cmd+A", 0},       {"Cmd+a", 0},          {"Cmd+S", 1},        {"Cmd+Z", 6},          {"Cmd+M", 46},
      {"Cmd+0", 29},      {"Cmd+1", 18},         {"Cmd+5", 23},       {"Cmd+9", 25},         {"Cmd+F1", 122},
      {"Cmd+F05", 96},    {"Cmd+F12", 111},      {"Cmd+F", 3},        {"Cmd+Space", 49},     {"Cmd+ArrowUp", 126},
      {"Cmd+Up Arrow", 126}, {"Cmd+Down Arrow", 125}, {"Cmd+ArrowLeft", 123}, {"Cmd+Right Arrow", 124},
      {"Cmd+Enter", 36},  {"Cmd+Escape", 53},    {"Cmd+Tab", 48},     {"Cmd+Backspace", 51}, {"Cmd+`", 50},
      {"Cmd+Backquote", 50}, {"Cmd+\\", 42},     {"Cmd+[", 33},       {"Cmd+]", 30},         {"Cmd+,", 43},
      {"Cmd+=", 24},      {"Cmd+-", 27},         {"Cmd+.", 47},       {"Cmd+'", 39},         {"Cmd+;", 41},
      {"Cmd+/", 44},      {"Cmd+Slash", 44},     {"Cmd+Semicolon", 41},
  };
  for (const auto& [text, code] : cases) {
    SCOPED_TRACE(text);
    auto parsed = parse_shortcut_binding(text);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(shortcut_primary_key_code(parsed->key), code);
  }
}

TEST(ShortcutGrammar, ModifiersInTextOrderWithDuplicates) {
  auto parsed = parse_shortcut_binding("Left Command+Shift+Left Cmd+Right Alt+Function+K");
  ASSERT_TRUE(parsed);
  const std::vector<ShortcutModifier> expected = {ShortcutModifier::LeftCommand, ShortcutModifier::Shift,
                                                  ShortcutModifier::LeftCommand, ShortcutModifier::RightOption,
                                                  ShortcutModifier::Fn};
  EXPECT_EQ(parsed->modifiers, expected);
  EXPECT_EQ(parsed->key, (ShortcutKey{ShortcutKeyKind::Letter, 'K'}));
}

TEST(ModifierRequirements, FromTheModifiersNamed) {
  struct Case {
    std::string text;
    ModifierRequirements expected;
  };
  const std::vector<Case> cases = {
      {"Left Cmd+Cmd+K", {false, R::Either, R::None, R::None, R::None}},
      {"Cmd+Left Cmd+K", {false, R::Either, R::None, R::None, R::None}},
      {"Left Cmd+Right Cmd+K", {false, R::Both, R::None, R::None, R::None}},
      {"Right Cmd+Left Cmd+Right Cmd+K", {false, R::Both, R::None, R::None, R::None}},
      {"Left Ctrl+Right Shift+K", {false, R::None, R::Left, R::None, R::Right}},
      {"Alt+Right Alt+K", {false, R::None, R::None, R::Either, R::None}},
      {"Fn+K", {true, R::None, R::None, R::None, R::None}},
      // CmdOrCtrl is Control on this platform; Cmd is the Super keys.
      {"CmdOrCtrl+Shift+Space", {false, R::None, R::Either, R::None, R::Either}},
      {"Cmd+Shift+Space", {false, R::Either, R::None, R::None, R::Either}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_shortcut_binding(c.text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(shortcut_modifier_requirements(parsed->modifiers), c.expected);
  }
}

TEST(ModifierRequirements, OfTriggers) {
  auto right_command = trigger_requirements(single(TriggerKind::MetaRight));
  ASSERT_TRUE(right_command);
  EXPECT_EQ(right_command->modifiers, (ModifierRequirements{false, R::Right, R::None, R::None, R::None}));
  EXPECT_FALSE(right_command->key_code);
  auto fn = trigger_requirements(single(TriggerKind::Fn));
  ASSERT_TRUE(fn);
  EXPECT_TRUE(fn->modifiers.fn);
  auto k = trigger_requirements(shortcut("Left Ctrl+K"));
  ASSERT_TRUE(k);
  EXPECT_EQ(k->key_code, 40);
  EXPECT_FALSE(trigger_requirements(shortcut("Nonsense")));
}

TEST(ModifierRequirements, Overlap) {
  const R all[] = {R::None, R::Either, R::Left, R::Right, R::Both};
  // Rows and columns in the order of `all`.
  const bool expected[5][5] = {
      {true, false, false, false, false},
      {false, true, true, true, true},
      {false, true, true, false, false},
      {false, true, false, true, false},
      {false, true, false, false, true},
  };
  for (int a = 0; a < 5; ++a)
    for (int b = 0; b < 5; ++b) EXPECT_EQ(requirement_overlap(all[a], all[b]), expected[a][b]) << a << "," << b;
}

TEST(TriggerOverlap, WhenOnePressCouldFireBoth) {
  struct Case {
    OptionalTrigger a;
    OptionalTrigger b;
    bool overlap;
  };
  const std::vector<Case> cases = {
      {shortcut("Cmd+Up Arrow"), shortcut("Cmd+ArrowUp"), true},
      {shortcut("Cmd+K"), shortcut("Cmd+k"), true},
      {shortcut("Cmd+K"), shortcut("Cmd+Shift+K"), false},
      // Keys as resolved here: CmdOrCtrl is Control, so it meets Ctrl and not Cmd (Super).
      {shortcut("CmdOrCtrl+k"), shortcut("Ctrl+K"), true},
      {shortcut("CmdOrCtrl+K"), shortcut("Cmd+K"), false},
      {single(TriggerKind::MetaRight), shortcut("Right Cmd+K"), true},
      {single(TriggerKind::MetaRight), shortcut("Cmd+K"), true},
      {single(TriggerKind::MetaRight), shortcut("Right Cmd+Shift+K"), false},
      {single(TriggerKind::MetaRight), single(TriggerKind::MetaLeft), false},
      {single(TriggerKind::MetaRight), single(TriggerKind::MetaRight), true},
      {single(TriggerKind::ControlRight), shortcut("CmdOrCtrl+Shift+Space"), false},
      {single(TriggerKind::ControlRight), shortcut("CmdOrCtrl+Space"), true},
      {single(TriggerKind::Fn), shortcut("Fn+K"), true},
      {single(TriggerKind::Fn), shortcut("Cmd+K"), false},
      {std::nullopt, std::nullopt, false},
      {std::nullopt, shortcut("Cmd+K"), false},
      {shortcut("Bad text"), shortcut("Bad text"), true},
      {shortcut("Bad text"), shortcut("Other bad"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.a ? c.a->shortcut : "none") + " vs " + (c.b ? c.b->shortcut : "none"));
    EXPECT_EQ(triggers_overlap(c.a, c.b), c.overlap);
    EXPECT_EQ(triggers_overlap(c.b, c.a), c.overlap);
  }
}

TEST(TriggerRouting, GlobalServiceOrListener) {
  struct Case {
    RecordingTrigger trigger;
    std::optional<std::string> global;
  };
  const std::vector<Case> cases = {
      {shortcut("CmdOrCtrl+Shift+Space"), "CmdOrCtrl+Shift+Space"},
      {shortcut("Cmd + Shift + Space"), "Cmd + Shift + Space"},
      {shortcut("Ctrl+Alt+F5"), "Ctrl+Alt+F5"},
      {shortcut("Left Cmd+Left Shift+K"), std::nullopt},
      {shortcut("Shift+Right Alt+K"), std::nullopt},
      {shortcut("Fn+K"), std::nullopt},
      {shortcut("Not a shortcut"), "Not a shortcut"},
      {single(TriggerKind::AltRight), std::nullopt},
      {single(TriggerKind::ControlRight), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trigger.shortcut);
    EXPECT_EQ(global_shortcut_value(c.trigger), c.global);
    EXPECT_EQ(needs_modifier_listener(c.trigger), !c.global.has_value());
  }
  EXPECT_FALSE(needs_modifier_listener(std::nullopt));
}

TEST(AcceleratorParser, ResolvesModifiersForThisPlatform) {
  using namespace app_lib::platform;
  struct Case {
    std::string text;
    std::optional<Hotkey> hotkey;
  };
  const std::vector<Case> cases = {
      {"CmdOrCtrl+Shift+Space", Hotkey{kHotkeyControl | kHotkeyShift, 49}},
      {"CommandOrControl + Shift + Space", Hotkey{kHotkeyControl | kHotkeyShift, 49}},
      {"ctrl+SHIFT+Space", Hotkey{kHotkeyControl | kHotkeyShift, 49}},
      {"Ctrl+space", std::nullopt},
      {"Cmd+K", Hotkey{kHotkeySuper, 40}},
      {"super+meta+k", Hotkey{kHotkeySuper, 40}},
      {"Option+Alt+F5", Hotkey{kHotkeyAlt, 96}},
      {"Escape", Hotkey{0, 53}},
      {"Ctrl+F0012", Hotkey{kHotkeyControl, 111}},
      {"Ctrl+F13", std::nullopt},
      {"Left Cmd+K", std::nullopt},
      {"Ctrl+Nope", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_accelerator(c.text);
    if (!c.hotkey) {
      EXPECT_FALSE(parsed);
      continue;
    }
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(*parsed, *c.hotkey);
  }
  EXPECT_EQ(format_hotkey({kHotkeyControl | kHotkeyShift, 49}), "Ctrl+Shift+Space");
  EXPECT_EQ(format_hotkey({kHotkeySuper | kHotkeyAlt, 96}), "Super+Alt+F5");
}
