/*
 * Checks how the text around the caret is found, first through the helpers that count and cut
 * characters and recognize terminals, then through the whole lookup. The lookup runs on simulated
 * records of the frontmost application and the accessibility tree, which a small rig links
 * together. Each test changes one thing in that rig, such as the application id, the text or the
 * focus, and compares the resulting record.
 */
#include <gtest/gtest.h>

#include "platform/sim/accessibility.h"
#include "platform/sim/frontmost.h"
#include "surrounding_text/surrounding_text.h"
#include "surrounding_text/text_ops.h"

using namespace app_lib;
using namespace app_lib::surrounding_text;
using platform::sim::Accessibility;

TEST(SurroundingTextOps, Utf16OffsetToCharOffset) {
  struct Case {
    std::string text;
    std::int64_t offset;
    std::optional<std::size_t> expected;
  };
  // Offsets count UTF-16 units and results count characters. In "é中x" offset 2 gives 2, because
  // both characters take one unit each, whatever their length in UTF-8. The end of the text is a
  // valid offset, as in "abc" with 3, but one past it is not.
  const std::vector<Case> cases{
      {"", 0, 0},         {"", 1, std::nullopt},      {"abc", 0, 0},     {"abc", 3, 3},
      {"abc", 4, std::nullopt},                        {"a😀b", 3, 2},    // the emoji counts 2
      {"a😀b", 2, 2},     // inside the pair: after it
      {"a😀", 2, std::nullopt},                        // inside the last character
      {"é中x", 2, 2},     {"abc", -1, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(utf16_offset_to_char_offset(c.text, c.offset), c.expected) << c.text << " " << c.offset;
}

TEST(SurroundingTextOps, CutsCountCharacters) {
  EXPECT_EQ(head_chars("héllo", 2), "hé");
  EXPECT_EQ(tail_chars("héllo", 4), "éllo");
  EXPECT_EQ(tail_chars("ab", 5), "ab");
  EXPECT_EQ(split_at_char_offset("a😀bc", 2), (std::pair<std::string, std::string>{"a😀", "bc"}));
  // An offset past the end puts everything on the left side instead of failing.
  EXPECT_EQ(split_at_char_offset("ab", 9), (std::pair<std::string, std::string>{"ab", ""}));
  // The length 4 is needed: without it the string would end at the first NUL and there would be
  // nothing to remove.
  EXPECT_EQ(remove_nul_chars(std::string("a\0b\0", 4)), "ab");
}

TEST(SurroundingTextOps, TerminalIds) {
  for (auto id : {"com.apple.Terminal", "COM.GOOGLECODE.ITERM2", "dev.warp.Warp-Stable", "kitty", "Gnome-terminal",
                  "XTerm", "org.gnome.Terminal"}) {
    EXPECT_TRUE(is_terminal_bundle_id(id)) << id;
  }
  // "dev.war" is a cut-off form of a known id and must not match. Case is ignored in the list
  // above.
  for (auto id : {"", "org.gnome.gedit", "dev.war", "Firefox"}) EXPECT_FALSE(is_terminal_bundle_id(id)) << id;
}

TEST(SurroundingTextOps, TerminalScreenLooks) {
  const std::string box4 = "\u2500\u2500\u2500\u2500";
  struct Case {
    std::string text;
    bool screen;
  };
  // The limits are tested from both sides. After text, 24 trailing spaces count and 23 do not; a
  // line of spaces alone passes with 32 but not with 30. Line-drawing characters need two such
  // lines, and these need not be adjacent, as the case with "x" between them shows.
  const std::vector<Case> cases{
      {"prompt" + std::string(40, ' '), true},
      {std::string(30, ' '), false},
      {std::string(32, ' '), true},
      {"ab" + std::string(24, ' ') + "\r\nnext", true},
      {"ab" + std::string(23, ' '), false},
      {box4 + "\n" + box4, true},
      {box4 + "\nplain", false},
      {"a\u2502b\u2502c\u2502d\u2502e\u2502f\u2502\n" + box4, true},  // six apart count as one line
      {"a\u2502b\u2502c\u2502d\u2502e\u2502\n" + box4, false},
      {"\uE0B0\uE0B0\uE0B0\uE0B0\nx\n\uE0B0\uE0B0\uE0B0\uE0B0", true},
      {"just words\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(context_side_looks_like_terminal_screen(c.text), c.screen) << c.text;
}

namespace {

// The timeline is declared first because the two records are built on it. `platform` holds
// pointers to this rig's own members, so a copy of the rig would still point into the old one.
struct CaretRig {
  platform::sim::Timeline timeline;
  platform::sim::Frontmost frontmost{timeline};
  Accessibility ax{timeline};
  FocusPlatform platform{&frontmost, &ax};
  std::shared_ptr<platform::sim::AxNode> app = Accessibility::make("app");
  std::shared_ptr<platform::sim::AxNode> field = Accessibility::make("field", {"entry", true, true, true});

  CaretRig() {
    frontmost.app = platform::FrontmostApp{500, 1, "org.gnome.gedit", "Gedit", "Gedit", {}};
    Accessibility::add(app, field);
    // The key 500 must equal the process id given to the frontmost application above, since that
    // number ties the application to its tree.
    ax.apps[500] = app;
    ax.notice("app", field);
  }
  // Location and length count UTF-16 units. A failed lookup is recorded and an empty record
  // returned, so the caller's comparisons can still run.
  SurroundingText run(std::string text, std::int64_t location, std::int64_t length = 0) {
    field->text = std::move(text);
    field->range = platform::AxTextRange{location, length};
    auto r = get_surrounding_text(platform);
    EXPECT_TRUE(r);
    return r ? *r : SurroundingText{};
  }
};

}  // namespace

TEST(SurroundingText, CaretSplits) {
  struct Case {
    std::string text;
    std::int64_t location, length;
    std::string before, after;
  };
  const std::string long_a(600, 'a'), long_b(600, 'b');
  // Each side is cut to the 500 characters nearest the caret: with 600 of each letter and the
  // caret at 600, 100 are dropped at either end. In the last case the caret is at 4 + 40 = 44, so
  // the text before it ends in 40 spaces and counts as a terminal screen.
  const std::vector<Case> cases{
      {"hello world", 3, 0, "hel", "lo world"},
      {"abcdefgh", 2, 3, "ab", "cdefgh"},  // with a selection the after side starts at its start
      {"😀xyz", 2, 0, "😀", "xyz"},
      {"abc", 0, 0, "", "abc"},
      {"abc", 3, 0, "abc", ""},
      {long_a + long_b, 600, 0, std::string(500, 'a'), std::string(500, 'b')},
      {"", 0, 0, "", ""},
      {std::string("\0\0", 2), 0, 0, "", ""},
      {"abc", 9, 0, "", ""},  // out of range
      {"$ ls" + std::string(40, ' '), 44, 0, "", ""},  // terminal-like screen is dropped
  };
  for (const auto& c : cases) {
    CaretRig rig;
    auto r = rig.run(c.text, c.location, c.length);
    EXPECT_EQ(r.context_before, c.before) << c.text.substr(0, 20);
    EXPECT_EQ(r.context_after, c.after) << c.text.substr(0, 20);
    EXPECT_EQ(r.app_name, "Gedit");
    EXPECT_EQ(r.bundle_id, "org.gnome.gedit");
  }
}

TEST(SurroundingText, ElectronZeroCaretIsUnreliableButBrowsersAreNot) {
  CaretRig electron;
  electron.frontmost.app->app_id = "com.openai.codex";
  // The same caret position 0 gives no text here but the full text in the browser below, so the
  // application id decides whether a zero is believed.
  EXPECT_EQ(electron.run("some text", 0), empty_surrounding_text("Gedit", "com.openai.codex", ""));

  CaretRig browser;
  browser.frontmost.app->app_id = "Google-chrome";
  browser.field->url = "https://Mail.Example.com/inbox";
  auto r = browser.run("some text", 0);
  EXPECT_EQ(r.context_after, "some text");
  // Only the host is kept, in lower case, without scheme or path.
  EXPECT_EQ(r.website_domain, "mail.example.com");
}

TEST(SurroundingText, TerminalsAndMissingPieces) {
  CaretRig terminal;
  terminal.frontmost.app->app_id = "kitty";
  terminal.field->text = "secret";
  terminal.field->range = platform::AxTextRange{3, 0};
  auto t = get_surrounding_text(terminal.platform);
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, empty_surrounding_text("Gedit", "kitty", ""));
  // Zero calls show that the terminal's content was not even asked for, rather than read and
  // dropped.
  EXPECT_EQ(terminal.ax.describe_calls, 0);

  CaretRig nobody;
  nobody.frontmost.app.reset();
  auto n = get_surrounding_text(nobody.platform);
  ASSERT_TRUE(n);
  // No frontmost application is a success with an empty record, whereas the missing bus below is
  // an error.
  EXPECT_EQ(*n, SurroundingText{});

  CaretRig no_bus;
  no_bus.ax.bus = false;
  auto b = get_surrounding_text(no_bus.platform);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error(), "Failed to create system-wide accessibility element");

  CaretRig unfocused;
  // The recorded notice and the flag on the field both go, so that neither still points to a
  // focused element.
  unfocused.ax.notices.clear();
  unfocused.field->info.focused = false;
  EXPECT_EQ(unfocused.run("x", 0), empty_surrounding_text("Gedit", "org.gnome.gedit", ""));
}

TEST(SurroundingText, JsonRecord) {
  auto json = surrounding_text_json({"a", "b", "App", "id", "x.org"});
  EXPECT_EQ(json, (Json{{"contextBefore", "a"}, {"contextAfter", "b"}, {"appName", "App"}, {"bundleId", "id"},
                        {"websiteDomain", "x.org"}}));
}
