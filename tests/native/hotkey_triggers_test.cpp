/*
 * Checks how recording triggers are read from wire values, which modifiers and key each one
 * demands, whether two triggers can fire on one press, and whether a trigger goes to the global
 * shortcut service or to the modifier listener. Much of the data comes from a JSON case table that
 * is loaded once; the helpers turn its rows into the C++ values that the tests compare. The
 * shortcut rows feed three tests, for the wire parser, the grammar and the accelerator parser, so
 * a changed row can affect all three. The remaining tests hold their expected values inline.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "hotkey/triggers.h"
#include "platform/global_shortcut.h"

using namespace app_lib;
using namespace app_lib::hotkey;
using R = ModifierRequirement;

namespace {

RecordingTrigger shortcut(std::string text) { return {TriggerKind::Shortcut, std::move(text)}; }
RecordingTrigger single(TriggerKind kind) { return {kind, {}}; }

// The case table the web recorder's tests read too; CMake passes its path.
const Json& cases() {
  // Parsed on the first call and shared by the tests after that. If the file can't be read, the
  // throw leaves the static uninitialised, so the next call tries again.
  static const Json table = [] {
    std::ifstream in(HOTKEY_CASES_FILE);
    if (!in) throw std::runtime_error("cannot read " HOTKEY_CASES_FILE);
    return Json::parse(in);
  }();
  return table;
}

// A family missing from the row counts as "none". So does a word not listed here, so a misspelt
// side in the table turns into R::None instead of raising an error.
ModifierRequirement requirement(const Json& row, const char* family) {
  const std::string side = row.value(family, "none");
  if (side == "either") return R::Either;
  if (side == "left") return R::Left;
  if (side == "right") return R::Right;
  if (side == "both") return R::Both;
  return R::None;
}

ModifierRequirements requirements(const Json& row) {
  // The order is positional: fn, command, control, option, shift.
  return {row.value("fn", false), requirement(row, "command"), requirement(row, "control"), requirement(row, "option"),
          requirement(row, "shift")};
}

std::optional<TriggerKind> kind_of_wire(const std::string& wire) {
  // Walks the enum by number, which relies on the kinds running without gaps from 0 and on
  // Shortcut being the last. A kind placed after Shortcut would not be found.
  for (int k = 0; k <= static_cast<int>(TriggerKind::Shortcut); ++k)
    if (trigger_wire_value(static_cast<TriggerKind>(k)) == wire) return static_cast<TriggerKind>(k);
  return std::nullopt;
}

// A binding of the overlap table: {"shortcut": text} or {"kind": wire value}; the text as it stands,
// a modifier kind (Fn too) without the wire parser's refusals.
OptionalTrigger binding(const Json& side) {
  if (side.contains("shortcut")) return shortcut(side["shortcut"]);
  if (side["kind"] == "none") return std::nullopt;
  // An unknown wire value throws here, so a bad row fails the test instead of passing as "no
  // trigger".
  return single(kind_of_wire(side["kind"]).value());
}

std::string text_of(const Json& side) { return side.dump(); }

}  // namespace

TEST(RecordingTrigger, ShortcutTextsFromTheWire) {
  for (const auto& c : cases()["shortcuts"]) {
    const std::string text = c["text"];
    SCOPED_TRACE("shortcut / " + text);
    auto parsed = parse_recording_trigger("shortcut", text);
    if (c.contains("error")) {
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error(), c["error"].get<std::string>());
      continue;
    }
    // Two layers to check: the outer one says the parse succeeded, the inner one that there is a
    // trigger at all.
    ASSERT_TRUE(parsed) << parsed.error();
    ASSERT_TRUE(parsed->has_value());
    EXPECT_EQ((*parsed)->kind(), TriggerKind::Shortcut);
    EXPECT_EQ((*parsed)->shortcut(), c["stored"].get<std::string>());
  }
}

TEST(RecordingTrigger, KindsFromTheWire) {
  for (const auto& c : cases()["triggers"]) {
    const std::string kind = c["kind"];
    SCOPED_TRACE(kind);
    auto parsed = parse_recording_trigger(kind, c.value("shortcut", ""));
    if (c.contains("error")) {
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error(), c["error"].get<std::string>());
    } else if (kind == "none") {
      ASSERT_TRUE(parsed);
      EXPECT_FALSE(parsed->has_value());
    } else {
      ASSERT_TRUE(parsed) << parsed.error();
      ASSERT_TRUE(parsed->has_value());
      EXPECT_EQ(trigger_wire_value((*parsed)->kind()), kind);
      EXPECT_EQ((*parsed)->shortcut(), "");
    }
    // What the kind demands, also for Fn, which the wire refuses here.
    if (c["requirements"].is_null()) continue;
    auto demands = trigger_requirements(single(kind_of_wire(kind).value()));
    ASSERT_TRUE(demands);
    EXPECT_EQ(demands->modifiers, requirements(c["requirements"]));
    EXPECT_FALSE(demands->key_code);
  }
}

TEST(ShortcutGrammar, KeysAndRequirementsOfTheTexts) {
  for (const auto& c : cases()["shortcuts"]) {
    const std::string text = c["text"];
    SCOPED_TRACE(text);
    auto parsed = parse_shortcut_binding(text);
    // A null key code marks a text the grammar must refuse.
    if (c["key_code"].is_null()) {
      EXPECT_FALSE(parsed);
      continue;
    }
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(shortcut_primary_key_code(parsed->key), c["key_code"].get<std::uint16_t>());
    EXPECT_EQ(shortcut_modifier_requirements(parsed->modifiers), requirements(c["requirements"]));
  }
}

TEST(RecordingTrigger, NoneIsNoTrigger) {
  // The shortcut text is ignored when the kind is "none", even though it would be valid by itself.
  auto parsed = parse_recording_trigger("none", "Cmd+K");
  ASSERT_TRUE(parsed);
  EXPECT_FALSE(parsed->has_value());
}

TEST(ShortcutGrammar, ModifiersInTextOrderWithDuplicates) {
  // Left Command and Left Cmd are two spellings of one modifier, so LeftCommand appears twice: the
  // parser neither sorts nor merges. Likewise Right Alt gives RightOption and Function gives Fn.
  auto parsed = parse_shortcut_binding("Left Command+Shift+Left Cmd+Right Alt+Function+K");
  ASSERT_TRUE(parsed);
  const std::vector<ShortcutModifier> expected = {ShortcutModifier::LeftCommand, ShortcutModifier::Shift,
                                                  ShortcutModifier::LeftCommand, ShortcutModifier::RightOption,
                                                  ShortcutModifier::Fn};
  EXPECT_EQ(parsed->modifiers, expected);
  EXPECT_EQ(parsed->key, (ShortcutKey{ShortcutKeyKind::Letter, 'K'}));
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
  // None overlaps only None, and Either overlaps everything except None. Left, Right and Both
  // exclude one another: Left against Both is false, so Left means the left key without the right
  // one.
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
  for (const auto& c : cases()["overlaps"]) {
    SCOPED_TRACE(text_of(c["a"]) + " vs " + text_of(c["b"]));
    // The expected result is either one boolean or an object with an entry per implementation, of
    // which this test takes "native".
    const bool overlap = c["overlap"].is_boolean() ? c["overlap"].get<bool>() : c["overlap"]["native"].get<bool>();
    const auto a = binding(c["a"]);
    const auto b = binding(c["b"]);
    EXPECT_EQ(triggers_overlap(a, b), overlap);
    // Overlap must not depend on the order of the two triggers.
    EXPECT_EQ(triggers_overlap(b, a), overlap);
  }
}

TEST(TriggerRouting, GlobalServiceOrListener) {
  struct Case {
    RecordingTrigger trigger;
    std::optional<std::string> global;
  };
  // A shortcut without sides or Fn goes to the global service with its text unchanged, spaces
  // included. One sided modifier is enough to send it to the listener, as in Shift+Right Alt+K.
  // Text that doesn't parse still goes to the global service.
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
    SCOPED_TRACE(c.trigger.shortcut());
    EXPECT_EQ(global_shortcut_value(c.trigger), c.global);
    EXPECT_EQ(needs_modifier_listener(c.trigger), !c.global.has_value());
  }
  // No trigger needs no listener, although it has no global shortcut either.
  EXPECT_FALSE(needs_modifier_listener(std::nullopt));
}

// The service reads the same grammar; its value is what the trigger keeps and the registry compares.
TEST(AcceleratorParser, TheServicesHotkeyOfTheTexts) {
  for (const auto& c : cases()["shortcuts"]) {
    // A row without "hotkey" is skipped, while a null one means the service must refuse the text.
    if (!c.contains("hotkey")) continue;
    const std::string text = c["text"];
    SCOPED_TRACE(text);
    auto hotkey = platform::parse_accelerator(text);
    if (c["hotkey"].is_null()) {
      EXPECT_FALSE(hotkey);
    } else {
      ASSERT_TRUE(hotkey) << hotkey.error();
      EXPECT_EQ(platform::format_hotkey(*hotkey), c["hotkey"].get<std::string>());
    }
    auto trigger = parse_recording_trigger("shortcut", text);
    if (!trigger) continue;
    ASSERT_TRUE(trigger->has_value());
    // A text the wire accepts but the service refuses must still give a trigger, just one without
    // a global hotkey.
    EXPECT_EQ((*trigger)->global_hotkey(), hotkey ? std::optional(*hotkey) : std::nullopt);
  }
}

TEST(AcceleratorParser, RefusesWhatOnlyTheListenerCanTellApart) {
  auto side = platform::parse_accelerator("Left Cmd+K");
  ASSERT_FALSE(side);
  // The error repeats the modifier as it was typed.
  EXPECT_EQ(side.error(), "A global shortcut cannot use the modifier Left Cmd");
  EXPECT_EQ(platform::parse_accelerator("Fn+K").error(), "A global shortcut cannot use the modifier Fn");
  EXPECT_EQ(platform::parse_accelerator("Ctrl+Nope").error(), "Unsupported shortcut key: Nope");
  EXPECT_EQ(platform::format_hotkey({platform::kHotkeySuper | platform::kHotkeyAlt, 96}), "Super+Alt+F5");
  // With no modifiers the key name stands alone, without a leading plus.
  EXPECT_EQ(platform::format_hotkey({0, platform::keyboard::kEscape}), "Escape");
}
