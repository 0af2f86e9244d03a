// The notification's click interceptor: hit-testing and its state as plain code, then the whole
// note (show, page report, clicks, hide) against the test shell and simulated clicks.
#include <gtest/gtest.h>

#include "platform/click_intercept.h"
#include "platform/sim/window_hints.h"
#include "test_app.h"
#include "transcription_notification/interceptor.h"
#include "transcription_notification/window.h"

namespace app_lib::transcription_notification {
namespace {

using platform::PointerEdge;

// The origin matches the frame that the show test expects on the test shell's monitor. Click
// points and button regions count from the window's own corner, so (310, 90) is on Copy although
// the frame starts at x 495.
const shell::Rect kFrame{495, 752, 450, 120};
// Copy spans x 300 to 360 and y 80 to 110. Dismiss starts at x 364, so no point is on both unless
// a case widens one of them.
const HitRegion kCopy{300, 80, 60, 30};
const HitRegion kDismiss{364, 80, 40, 30};

// A click counts only on a reported button of a copyable note. Regions include their far edges:
// (360, 110) is the last corner of Copy and still hits it.
TEST(InterceptorTest, HitTestTable) {
  NotificationInteractionState reported{kFrame, "hello", true, kCopy, kDismiss};
  NotificationInteractionState unreported{kFrame, "hello", true, std::nullopt, std::nullopt};
  NotificationInteractionState passive{kFrame, "hello", false, kCopy, kDismiss};
  // Copy is widened by 20 here and reaches x 380, so x 370 lies in both regions and shows that
  // dismiss wins.
  NotificationInteractionState overlapping{kFrame, "hello", true, HitRegion{300, 80, 80, 30}, kDismiss};
  struct Case {
    const char* name;
    const NotificationInteractionState* state;
    shell::Point point;
    // No value means that the click belongs to whatever is under the note.
    std::optional<NoteButton> expected;
  } cases[] = {
      {"inside Copy", &reported, {310, 90}, NoteButton::Copy},
      {"Copy's edges count", &reported, {360, 110}, NoteButton::Copy},
      {"inside dismiss", &reported, {380, 95}, NoteButton::Dismiss},
      {"on the message text", &reported, {100, 95}, std::nullopt},
      {"empty area above the pill", &reported, {225, 20}, std::nullopt},
      // Until the page reports its buttons nothing is taken, not even where buttons usually are.
      {"unreported: usual dismiss corner", &unreported, {420, 20}, std::nullopt},
      {"unreported: middle of the bottom", &unreported, {225, 100}, std::nullopt},
      {"passive note", &passive, {310, 90}, std::nullopt},
      {"on both regions counts as dismiss", &overlapping, {370, 90}, NoteButton::Dismiss},
      {"outside the window", &reported, {-5, 90}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(hit_test(*c.state, c.point), c.expected) << c.name;
}

// The input region is the part of the note that takes the pointer, so it must be empty whenever
// hit_test could find no button: with no state, with no report, or on a passive note.
TEST(InterceptorTest, InputRegionIsTheReportedButtonsClippedToTheWindow) {
  EXPECT_TRUE(input_region(std::nullopt).empty());
  EXPECT_TRUE(input_region(NotificationInteractionState{kFrame, "t", true, std::nullopt, std::nullopt}).empty());
  EXPECT_TRUE(input_region(NotificationInteractionState{kFrame, "t", false, kCopy, kDismiss}).empty());
  // In a window of 450 by 120, the first region runs from x -10 to 40 and y 100 to 140 and is cut
  // to 40 by 20 at x 0. The second runs from x 430 to 470 and is cut to a width of 20.
  auto region = input_region(NotificationInteractionState{kFrame, "t", true, HitRegion{-10, 100, 50, 40},
                                                          HitRegion{430, 90, 40, 20}});
  // The checks below index the vector, so a wrong size has to stop the test here.
  ASSERT_EQ(region.size(), 2u);
  EXPECT_DOUBLE_EQ(region[0].x, 0);
  EXPECT_DOUBLE_EQ(region[0].width, 40);
  EXPECT_DOUBLE_EQ(region[0].height, 20);
  EXPECT_DOUBLE_EQ(region[1].x, 430);
  EXPECT_DOUBLE_EQ(region[1].width, 20);
  // A button wholly outside the window takes nothing.
  EXPECT_EQ(input_region(NotificationInteractionState{kFrame, "t", true, HitRegion{500, 0, 10, 10}, kDismiss}).size(),
            1u);
}

// The press picks the button and is swallowed, and the action comes only with a release on the
// same button. A release anywhere else passes through and does nothing, even when its press was
// swallowed.
TEST(InterceptorTest, APressAndItsReleaseAreOneClick) {
  struct Case {
    const char* name;
    shell::Point down, up;
    bool down_swallowed, up_swallowed;
    std::optional<NoteButton> action;
  } cases[] = {
      {"both on Copy", {310, 90}, {320, 95}, true, true, NoteButton::Copy},
      {"both on dismiss", {380, 90}, {381, 91}, true, true, NoteButton::Dismiss},
      {"down on Copy, up outside", {310, 90}, {100, 90}, true, false, std::nullopt},
      {"down on Copy, up on dismiss", {310, 90}, {380, 90}, true, false, std::nullopt},
      {"down outside, up on Copy", {100, 90}, {310, 90}, false, false, std::nullopt},
      {"both outside", {100, 90}, {101, 90}, false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    // A new core for each case keeps a press without a matching release from pairing with the next
    // case's events.
    InterceptorCore core;
    // Arming comes first, because regions set on an unarmed core are dropped.
    core.arm(kFrame, "the text", true);
    core.set_regions(kCopy, kDismiss);
    auto down = core.on_pointer(PointerEdge::Press, c.down);
    auto up = core.on_pointer(PointerEdge::Release, c.up);
    EXPECT_EQ(down.swallow, c.down_swallowed) << c.name;
    EXPECT_FALSE(down.action) << c.name;
    EXPECT_EQ(up.swallow, c.up_swallowed) << c.name;
    EXPECT_EQ(up.action, c.action) << c.name;
    // The release hands back the text given to arm, so the caller can copy it without looking the
    // note up again.
    if (c.action == NoteButton::Copy) {
      EXPECT_EQ(up.text, "the text");
    }
  }
}

// Regions belong to the note that is armed when they arrive. Arming again clears them, and a
// report that comes after disarm does not bring any state back.
TEST(InterceptorTest, StateFollowsArmReportAndDisarm) {
  InterceptorCore core;
  core.set_regions(kCopy, kDismiss);  // nothing armed: dropped
  EXPECT_FALSE(core.state());
  core.arm(kFrame, "one", true);
  EXPECT_TRUE(core.enabled());
  // An armed note is enabled before its buttons are known, so enabled() alone does not mean that a
  // click can be taken.
  EXPECT_TRUE(core.input_region().empty());
  core.set_regions(kCopy, kDismiss);
  EXPECT_EQ(core.input_region().size(), 2u);
  core.arm(kFrame, "two", true);  // a new note forgets the old buttons
  EXPECT_FALSE(core.state()->copy);
  EXPECT_TRUE(core.input_region().empty());
  core.arm(kFrame, "passive", false);
  EXPECT_FALSE(core.enabled());
  core.disarm();
  EXPECT_FALSE(core.state());
  core.set_regions(kCopy, kDismiss);
  EXPECT_FALSE(core.state());
}

// ---- the note as a whole ----

class NoteTest : public ::testing::Test {
 protected:
  // The fixture keeps its own pointers to the two simulated backends, so that a test can read the
  // input region the code set and send clicks to it.
  void SetUp() override {
    hints = std::make_shared<platform::sim::SimWindowHints>();
    clicks = std::make_shared<platform::sim::SimClickIntercept>();
    test::replace_backends([this](platform::Backends& b) {
      b.window_hints = hints;
      b.click_intercept = clicks;
    });
    // The writer captures the fixture and reads clipboard_fails at each call, so a test can switch
    // between refusal and success midway.
    set_clipboard_writer([this](shell::AppHandle&, const std::string& text) -> VoidResult {
      if (clipboard_fails) return fail("Failed to write text to clipboard");
      clipboard = text;
      return {};
    });
  }
  // The interceptor core and the clipboard writer are reached without the app, so they have to be
  // reset here. A writer left in place would point into a destroyed fixture.
  void TearDown() override {
    disable_notification_click_interceptor();
    set_clipboard_writer(nullptr);
  }
  std::shared_ptr<test::TestWindow> note() { return app.test_window("transcription-notification"); }
  std::vector<test::EmittedEvent> shows() {
    std::vector<test::EmittedEvent> out;
    for (auto& e : app.emitted()) if (e.event == "transcription-notification-show") out.push_back(e);
    return out;
  }
  // Returns whether the click was swallowed, that is, kept from the windows below.
  bool click(shell::Point p) { return clicks->click("transcription-notification", p); }

  test::TestApp app;
  std::shared_ptr<platform::sim::SimWindowHints> hints;
  std::shared_ptr<platform::sim::SimClickIntercept> clicks;
  std::string clipboard;
  bool clipboard_fails = false;
};

// The same record goes out as an event and inside a script run in the note's window. Title and
// hide time are sent as null when they are not given, not left out.
TEST_F(NoteTest, ShowWithOnlyTextSendsTheFullRecordTwiceAndArms) {
  ASSERT_TRUE(show_notification(app, ShowPayload{"hi \"there\"\n\\ 你好", std::nullopt, true, std::nullopt}));
  const Json expected = {{"text", "hi \"there\"\n\\ 你好"}, {"title", nullptr}, {"copyable", true}, {"autoHideMs", nullptr}};
  ASSERT_EQ(shows().size(), 1u);
  EXPECT_EQ(shows()[0].payload, expected);
  ASSERT_EQ(note()->scripts.size(), 1u);
  // The script is compared as text, so the order of the keys matters here. Quotes, the newline and
  // the backslash are escaped, while the Chinese characters stay as they are.
  const std::string p = R"({"text":"hi \"there\"\n\\ 你好","title":null,"copyable":true,"autoHideMs":null})";
  const std::string t = Json("hi \"there\"\n\\ 你好").dump();
  // Both globals are set before the event is dispatched, so a listener that runs on the event
  // already finds them.
  EXPECT_EQ(note()->scripts[0], "window.__VUMO_TRANSCRIPTION_NOTIFICATION = " + p +
                                    ";window.__VUMO_TRANSCRIPTION_TEXT = " + t +
                                    ";window.dispatchEvent(new CustomEvent('vumo-transcription-notification-show', "
                                    "{ detail: " + p + " }));");
  EXPECT_TRUE(note()->visible);
  EXPECT_TRUE(interceptor_core().enabled());
  EXPECT_DOUBLE_EQ(interceptor_core().state()->frame.x, 495);
  EXPECT_DOUBLE_EQ(interceptor_core().state()->frame.y, 752);
  // Nothing reported yet: the note lets every click through.
  ASSERT_TRUE(hints->record("transcription-notification").input_region);
  // The region is set but empty, which is different from having no region set: an empty one takes
  // no clicks.
  EXPECT_TRUE(hints->record("transcription-notification").input_region->empty());
  EXPECT_FALSE(click({420, 20}));
  EXPECT_FALSE(click({225, 100}));
  EXPECT_TRUE(note()->visible);
}

// Empty text counts as success, but it returns before a window is made or an event is sent.
TEST_F(NoteTest, EmptyTextIsNotShownAndArmsNothing) {
  ASSERT_TRUE(show_notification(app, ShowPayload{"", std::nullopt, true, std::nullopt}));
  EXPECT_FALSE(app.get_window("transcription-notification"));
  EXPECT_TRUE(shows().empty());
  EXPECT_FALSE(interceptor_core().state());
}

// The cases share one app, so each show reuses the note as the case before left it, hidden or
// still visible.
TEST_F(NoteTest, ClicksOnReportedButtonsCopyOrDismiss) {
  struct Case {
    const char* name;
    shell::Point point;
    bool clipboard_fails;
    bool swallowed;
    std::string clipboard;
    bool visible_after;
  } cases[] = {
      {"Copy", {310, 90}, false, true, "the full text", false},
      {"dismiss", {380, 90}, false, true, "", false},
      {"message text passes", {100, 95}, false, false, "", true},
      {"Copy with a refusing clipboard keeps the note", {310, 90}, true, true, "", true},
  };
  for (const auto& c : cases) {
    // A text copied by an earlier case would otherwise still be here and be taken for this one's.
    clipboard.clear();
    clipboard_fails = c.clipboard_fails;
    ASSERT_TRUE(show_notification(app, ShowPayload{"the full text", "Title", true, 5000}));
    // The report has to follow the show, since showing a note forgets the buttons of the one
    // before.
    set_click_regions(kCopy, kDismiss);
    EXPECT_EQ(hints->record("transcription-notification").input_region->size(), 2u) << c.name;
    EXPECT_EQ(click(c.point), c.swallowed) << c.name;
    EXPECT_EQ(clipboard, c.clipboard) << c.name;
    EXPECT_EQ(note()->visible, c.visible_after) << c.name;
    // The note's visibility and the armed state change together: a refused copy keeps both, a
    // successful copy or a dismiss ends both.
    EXPECT_EQ(interceptor_core().state().has_value(), c.visible_after) << c.name;
    if (!c.visible_after) {
      EXPECT_TRUE(hints->record("transcription-notification").input_region->empty()) << c.name;
    }
  }
}

// The page's report changes nothing on a note that is not copyable: its input region stays empty,
// and a click where Copy would be passes through.
TEST_F(NoteTest, PassiveNoteInterceptsNothing) {
  ASSERT_TRUE(show_notification(app, ShowPayload{"No speech detected", "Notice", false, 3000}));
  EXPECT_FALSE(interceptor_core().enabled());
  set_click_regions(kCopy, kDismiss);
  EXPECT_TRUE(hints->record("transcription-notification").input_region->empty());
  EXPECT_FALSE(click({310, 90}));
  EXPECT_TRUE(note()->visible);
}

// Hiding succeeds in any state, including before the window exists and when it is already hidden.
TEST_F(NoteTest, HideAndCopyCommands) {
  ASSERT_TRUE(hide_notification_window(app));  // before any show
  ASSERT_TRUE(show_notification(app, ShowPayload{"text", std::nullopt, true, std::nullopt}));
  set_click_regions(kCopy, kDismiss);
  ASSERT_TRUE(show_notification(app, ShowPayload{"second", std::nullopt, true, std::nullopt}));
  EXPECT_FALSE(interceptor_core().state()->copy);  // the first note's buttons are forgotten

  clipboard_fails = true;
  // The copy command returns the writer's error unchanged and leaves the note visible and armed,
  // so the copy can be tried again.
  auto refused = copy_text(app, "second");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Failed to write text to clipboard");
  EXPECT_TRUE(note()->visible);
  EXPECT_TRUE(interceptor_core().enabled());

  clipboard_fails = false;
  // A successful copy also hides the note and disarms the interceptor, with no separate hide call.
  ASSERT_TRUE(copy_text(app, "second"));
  EXPECT_EQ(clipboard, "second");
  EXPECT_FALSE(note()->visible);
  EXPECT_FALSE(interceptor_core().state());
  set_click_regions(kCopy, kDismiss);  // after the hide: dropped
  EXPECT_FALSE(interceptor_core().state());
  ASSERT_TRUE(hide_notification_window(app));  // while hidden
}

// Without a monitor there is nowhere to place the note, so the show fails before the page is sent
// an event.
TEST_F(NoteTest, NoMonitorFailsWithTheNotesText) {
  app.monitor_list.clear();
  auto r = show_notification(app, ShowPayload{"text", std::nullopt, true, std::nullopt});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No monitor available for transcription notification");
  EXPECT_TRUE(shows().empty());
}

}  // namespace
}  // namespace app_lib::transcription_notification
