#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <stop_token>
#include <thread>

#include "clipboard/clipboard.h"
#include "clipboard/frontmost_tracker.h"
#include "clipboard/main_thread_work.h"
#include "clipboard/system_paste.h"
#include "platform/sim/clipboard.h"
#include "platform/sim/frontmost.h"
#include "platform/sim/input_source.h"
#include "platform/sim/paste.h"
#include "test_app.h"

using namespace app_lib;
using namespace app_lib::clipboard;
using namespace std::chrono_literals;
using Log = std::vector<std::string>;

namespace {

class FakeDelay : public PasteDelay {
 public:
  explicit FakeDelay(platform::sim::Timeline& timeline) : timeline_(timeline) {}
  void sleep(std::chrono::milliseconds d) override {
    timeline_.advance(d);
    timeline_.note("sleep " + std::to_string(d.count()));
  }
  Clock::time_point now() override { return timeline_.clock(); }

 private:
  platform::sim::Timeline& timeline_;
};

platform::ClipboardEntry entry(std::string type, std::string data) {
  return {std::move(type), {data.begin(), data.end()}, "", 8};
}

struct PasteRig {
  test::TestApp app;
  platform::sim::Timeline timeline;
  std::shared_ptr<platform::sim::Clipboard> clipboard = std::make_shared<platform::sim::Clipboard>(timeline);
  std::shared_ptr<platform::sim::PasteKeys> keys = std::make_shared<platform::sim::PasteKeys>(timeline);
  std::shared_ptr<platform::sim::InputSources> sources = std::make_shared<platform::sim::InputSources>(timeline);
  std::shared_ptr<platform::sim::Frontmost> frontmost = std::make_shared<platform::sim::Frontmost>(timeline);
  std::shared_ptr<platform::sim::Clipboard> primary = std::make_shared<platform::sim::Clipboard>(timeline, "primary ");
  PastePlatform platform{clipboard, keys, sources, frontmost, &apple_layout_table(),
                         std::make_shared<FakeDelay>(timeline), primary};

  PasteRig() {
    sources->current = "com.apple.keylayout.US";
    sources->enabled = std::vector<std::string>{"com.apple.keylayout.German", "com.apple.keylayout.US"};
    frontmost->app = platform::FrontmostApp{4242, 7, "org.example.Editor", "Editor", "Editor", {}};
    clipboard->contents = {entry("image/png", "PNG"), entry("UTF8_STRING", "before")};
    clipboard->read_after_keys = {{40ms, "UTF8_STRING"}};
    primary->contents = {entry("UTF8_STRING", "selected words")};
    primary->read_after_keys = {{30ms, "UTF8_STRING"}};
    // Only the selection that offers the text when the keys go out gets read.
    keys->typed = [c = clipboard.get(), p = primary.get()] {
      c->keys_sent();
      p->keys_sent();
    };
  }
  VoidResult paste(std::string_view text = "hello") { return paste_at_cursor_with(app, platform, text); }
};

}  // namespace

TEST(PasteAtCursor, EmptyTextTouchesNothing) {
  PasteRig rig;
  EXPECT_TRUE(rig.paste(""));
  EXPECT_TRUE(rig.timeline.log().empty());
}

TEST(PasteAtCursor, SequenceWaitsForTheReadThenRestoresEveryEntry) {
  PasteRig rig;
  auto saved = rig.clipboard->contents;
  ASSERT_TRUE(rig.paste());
  EXPECT_EQ(rig.timeline.log(), (Log{"snapshot", "write hello", "sleep 250", "sleep 50", "keys ctrl+v",
                                     "read UTF8_STRING +40ms", "restore 2"}));
  EXPECT_EQ(rig.clipboard->contents, saved);
  EXPECT_TRUE(rig.frontmost->activated.empty());
}

TEST(PasteAtCursor, TheOldClipboardComesBackOnceTheTargetHasFinishedReading) {
  // The keys go out 300 ms into the paste; times below are after the keys.
  using Reads = std::vector<std::pair<std::chrono::milliseconds, std::string>>;
  struct Case {
    std::string name;
    Reads reads;
    std::chrono::milliseconds restored_after;
    std::string error;  // "" for success
    std::string trace;
  };
  const std::vector<Case> cases{
      {"one read", {{40ms, "UTF8_STRING"}}, 250ms, "", "reads UTF8_STRING +40ms; clipboard restored +250ms"},
      {"two reads 30 ms apart", {{10ms, "UTF8_STRING"}, {40ms, "text/plain;charset=utf-8"}}, 250ms, "",
       "reads UTF8_STRING +10ms, text/plain;charset=utf-8 +40ms; clipboard restored +250ms"},
      // Past the restore delay, reading must have been quiet for a while.
      {"late reads 150 ms apart", {{150ms, "STRING"}, {300ms, "STRING"}}, 300ms + kReadQuietTime, "",
       "reads STRING +150ms, STRING +300ms; clipboard restored +500ms"},
      {"first read just inside the cap", {{1900ms, "TEXT"}}, kTextReadCap, "",
       "reads TEXT +1900ms; clipboard restored +2000ms"},
      {"reads that never stop", {{0ms, "UTF8_STRING"}, {150ms, "UTF8_STRING"}, {300ms, "UTF8_STRING"},
       {450ms, "UTF8_STRING"}, {600ms, "UTF8_STRING"}, {750ms, "UTF8_STRING"}, {900ms, "UTF8_STRING"},
       {1050ms, "UTF8_STRING"}, {1200ms, "UTF8_STRING"}, {1350ms, "UTF8_STRING"}, {1500ms, "UTF8_STRING"},
       {1650ms, "UTF8_STRING"}, {1800ms, "UTF8_STRING"}, {1950ms, "UTF8_STRING"}, {2100ms, "UTF8_STRING"}},
       kTextReadCap, "", ""},
      {"no read at all", {}, kTextReadCap, not_read_text(kTextReadCap), "no reads; clipboard restored +2000ms"},
      {"first read after the cap", {{2100ms, "UTF8_STRING"}}, kTextReadCap, not_read_text(kTextReadCap),
       "no reads; clipboard restored +2000ms"},
  };
  for (const auto& c : cases) {
    PasteRig rig;
    rig.clipboard->read_after_keys = c.reads;
    auto saved = rig.clipboard->contents;
    SystemClipboard clipboard(rig.app, rig.clipboard);
    SystemPasteShortcut shortcut(rig.app, rig.platform, rig.sources->begin(kInputMethodBudget),
                                 last_external_frontmost(), std::nullopt);
    PasteTrace trace;
    auto result = paste_with_clipboard_restore(clipboard, shortcut, *rig.platform.delay, "hello", 250ms, nullptr, &trace);
    if (c.error.empty()) {
      EXPECT_TRUE(result) << c.name;
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), c.error) << c.name;
    }
    ASSERT_TRUE(trace.keys_at && trace.restored_at) << c.name;
    EXPECT_EQ(*trace.restored_at - *trace.keys_at, c.restored_after) << c.name;
    EXPECT_EQ(rig.clipboard->contents, saved) << c.name;
    if (!c.trace.empty()) {
      EXPECT_EQ(describe(trace), c.trace) << c.name;
    }
  }
}

TEST(PasteAtCursor, LayoutSwitchAndInputMethodWaits) {
  struct Case {
    std::string current;
    std::optional<std::vector<std::string>> enabled;
    bool observe_reads;
    Log expected;
  };
  const std::vector<Case> cases{
      {"com.apple.keylayout.German", std::vector<std::string>{"com.apple.keylayout.German", "com.apple.keylayout.ABC"}, true,
       {"snapshot", "write hello", "sleep 250", "select com.apple.keylayout.ABC", "sleep 30", "sleep 50", "keys ctrl+v",
        "read UTF8_STRING +40ms", "sleep 100", "select com.apple.keylayout.German", "restore 2"}},
      // No plain layout enabled: the keystroke goes out under the current one.
      {"com.apple.keylayout.German", std::vector<std::string>{"com.apple.keylayout.German"}, true,
       {"snapshot", "write hello", "sleep 250", "sleep 50", "keys ctrl+v", "read UTF8_STRING +40ms", "restore 2"}},
      // A backend that cannot see reads waits the fixed delay; an input method waits longer.
      {"com.apple.keylayout.US", std::nullopt, false,
       {"snapshot", "write hello", "sleep 250", "sleep 50", "keys ctrl+v", "sleep 250", "restore 2"}},
      {"com.apple.inputmethod.Kotoeri", std::vector<std::string>{"com.apple.inputmethod.Kotoeri", "com.apple.keylayout.US"},
       false,
       {"snapshot", "write hello", "sleep 250", "select com.apple.keylayout.US", "sleep 30", "sleep 50", "keys ctrl+v",
        "sleep 100", "select com.apple.inputmethod.Kotoeri", "sleep 1500", "restore 2"}},
  };
  for (const auto& c : cases) {
    PasteRig rig;
    rig.sources->current = c.current;
    rig.sources->enabled = c.enabled;
    rig.clipboard->observe = c.observe_reads;
    if (!c.observe_reads) rig.clipboard->read_after_keys.clear();
    EXPECT_TRUE(rig.paste()) << c.current;
    EXPECT_EQ(rig.timeline.log(), c.expected) << c.current;
  }
}

TEST(PasteAtCursor, ResultTexts) {
  struct Case {
    std::string name;
    std::function<void(PasteRig&)> arrange;
    std::string error;  // "" for success
    bool restored;
  };
  const std::vector<Case> cases{
      {"snapshot fails", [](PasteRig& r) { r.clipboard->snapshot_error = "boom"; }, "boom", false},
      {"write refused", [](PasteRig& r) { r.clipboard->write_error = "x"; },
       "Failed to write transcription text to the clipboard", false},
      {"no key permission", [](PasteRig& r) { r.keys->allowed = false; },
       "Accessibility permission is required to paste at the current cursor location", true},
      {"keys fail", [](PasteRig& r) { r.keys->error = "Failed to create keyboard event for keycode 9"; },
       "Failed to create keyboard event for keycode 9", true},
      {"restore fails", [](PasteRig& r) { r.clipboard->restore_error = "failed to restore clipboard type image/png"; },
       "Text pasted, but clipboard restore failed: failed to restore clipboard type image/png", true},
      {"both fail",
       [](PasteRig& r) {
         r.keys->error = "no V";
         r.clipboard->restore_error = "failed to restore clipboard type image/png";
       },
       "no V; clipboard restore also failed: failed to restore clipboard type image/png", true},
      {"layout select fails",
       [](PasteRig& r) {
         r.sources->current = "com.apple.keylayout.German";
         r.sources->statuses["com.apple.keylayout.US"] = -50;
       },
       "Failed to select keyboard input source (status -50)", true},
      // A framework that does not answer: no keys under a source nobody knows, the caller copies.
      {"input sources do not answer", [](PasteRig& r) { r.sources->answering = false; },
       "Failed to read the keyboard input source: the input method did not answer", true},
  };
  for (const auto& c : cases) {
    PasteRig rig;
    c.arrange(rig);
    auto result = rig.paste();
    if (c.error.empty()) {
      EXPECT_TRUE(result) << c.name;
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), c.error) << c.name;
    }
    auto log = rig.timeline.log();
    bool restored = std::find_if(log.begin(), log.end(), [](auto& s) { return s.starts_with("restore"); }) != log.end();
    EXPECT_EQ(restored, c.restored) << c.name;
  }
}

TEST(PasteAtCursor, FailedKeysSwitchTheLayoutBackAndSkipTheWait) {
  PasteRig rig;
  rig.sources->current = "com.apple.keylayout.German";
  rig.keys->error = "Failed to paste: no key of the current keyboard layout types V";
  auto result = rig.paste();
  ASSERT_FALSE(result);
  EXPECT_EQ(rig.timeline.log(), (Log{"snapshot", "write hello", "sleep 250", "select com.apple.keylayout.US", "sleep 30",
                                     "sleep 50", "select com.apple.keylayout.German", "restore 2"}));
  EXPECT_EQ(rig.sources->current, "com.apple.keylayout.German");
}

TEST(PasteAtCursor, RestoreOfAVanishedLayoutIsThePastesError) {
  PasteRig rig;
  rig.sources->current = "com.apple.keylayout.Dvorak";
  auto result = rig.paste();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to restore keyboard input source com.apple.keylayout.Dvorak");
}

TEST(PasteAtCursor, ClipboardTakenByAnotherProgramIsKept) {
  PasteRig rig;
  struct TakingKeys : platform::PasteKeys {
    platform::sim::Clipboard* clipboard;
    bool can_send_keys() override { return true; }
    VoidResult send_paste(platform::PasteChord) override {
      clipboard->taken_by_other({entry("UTF8_STRING", "other")});
      return {};
    }
  };
  auto taking = std::make_shared<TakingKeys>();
  taking->clipboard = rig.clipboard.get();
  rig.platform.keys = taking;
  auto result = rig.paste();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kTakenText);
  EXPECT_EQ(rig.clipboard->contents, (platform::ClipboardSnapshot{entry("UTF8_STRING", "other")}));
}

bool logged(const Log& log, std::string_view prefix) {
  return std::any_of(log.begin(), log.end(), [&](const std::string& s) { return s.starts_with(prefix); });
}

TEST(PasteAtCursor, AnotherProgramsCopyIsNeverOverwritten) {
  // The timeline: snapshot and write at 0 ms, keys at 300 ms, the target reads at 340 ms, the
  // restore at 550 ms.
  struct Case {
    std::string name;
    std::optional<std::chrono::milliseconds> taken_at;
    std::chrono::milliseconds slow_snapshot{0};
    std::string error;  // "" for success
    bool written, keys, restored;
  };
  const std::vector<Case> cases{
      {"nobody copies", std::nullopt, 0ms, "", true, true, true},
      {"copy while the snapshot is read", 100ms, 200ms, std::string(kTakenText), false, false, false},
      {"copy before the keys", 100ms, 0ms, std::string(kTakenText), true, false, false},
      // The target read the other program's copy: the dictated text did not land.
      {"copy after the keys, before the read", 320ms, 0ms, std::string(kTakenText), true, true, false},
      {"copy after the read, before the restore", 400ms, 0ms, "", true, true, false},
  };
  for (const auto& c : cases) {
    PasteRig rig;
    auto saved = rig.clipboard->contents;
    const platform::ClipboardSnapshot other{entry("UTF8_STRING", "newer copy")};
    if (c.slow_snapshot.count()) rig.clipboard->latency["image/png"] = c.slow_snapshot;
    if (c.taken_at) rig.timeline.at(*c.taken_at, [&rig, other] { rig.clipboard->taken_by_other(other); });
    auto result = rig.paste();
    if (c.error.empty()) {
      EXPECT_TRUE(result) << c.name;
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), c.error) << c.name;
    }
    auto log = rig.timeline.log();
    EXPECT_EQ(logged(log, "write hello"), c.written) << c.name;
    EXPECT_EQ(logged(log, "keys "), c.keys) << c.name;
    EXPECT_EQ(logged(log, "restore"), c.restored) << c.name;
    EXPECT_EQ(rig.clipboard->contents, c.taken_at ? other : saved) << c.name;
  }
}

TEST(PasteAtCursor, SnapshotWaitsForTheOwnerNoLongerThanTheDeadline) {
  struct Case {
    std::string name;
    std::map<std::string, std::chrono::milliseconds> latency;
    std::chrono::milliseconds snapshot_took;
    std::vector<std::string> restored;
  };
  const std::vector<Case> cases{
      // Asked all at once: two slow targets cost one wait, not two.
      {"slow owner", {{"image/png", 500ms}, {"UTF8_STRING", 500ms}}, 500ms, {"image/png", "UTF8_STRING"}},
      {"one target past the deadline", {{"image/png", 400ms}, {"UTF8_STRING", 1600ms}}, kSnapshotDeadline,
       {"image/png"}},
      {"hung owner", {{"image/png", 30000ms}, {"UTF8_STRING", 30000ms}}, kSnapshotDeadline, {}},
  };
  for (const auto& c : cases) {
    PasteRig rig;
    rig.clipboard->latency = c.latency;
    ASSERT_TRUE(rig.paste()) << c.name;
    auto log = rig.timeline.log();
    EXPECT_EQ(logged(log, "snapshot left out"), c.restored.size() < 2) << c.name;
    std::vector<std::string> types;
    for (auto& e : rig.clipboard->contents) types.push_back(e.type);
    // An empty snapshot leaves the clipboard cleared.
    EXPECT_EQ(types, c.restored) << c.name;
    // The fixed waits after the write come to 300 ms, and the restore follows 250 ms after the keys.
    EXPECT_EQ(rig.timeline.now(), c.snapshot_took + 550ms) << c.name;
  }
}

TEST(PasteAtCursor, ANewerCopyAbandonsARunningPaste) {
  PasteRig rig;
  struct CopyingKeys : platform::PasteKeys {
    test::TestApp* app;
    platform::sim::Clipboard* clipboard;
    bool can_send_keys() override { return true; }
    VoidResult send_paste(platform::PasteChord) override {
      // The web side gave up and copied the text itself while the paste was typing.
      EXPECT_TRUE(copy_to_clipboard_with(*app, *clipboard, "fallback"));
      return {};
    }
  };
  auto keys = std::make_shared<CopyingKeys>();
  keys->app = &rig.app;
  keys->clipboard = rig.clipboard.get();
  rig.platform.keys = keys;
  // The dictated text was never read: the newer copy took its place first.
  auto result = rig.paste();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kAbandonedText);
  auto log = rig.timeline.log();
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](auto& s) { return s.starts_with("restore"); }), 0);
  EXPECT_EQ(rig.clipboard->contents, (platform::ClipboardSnapshot{{"UTF8_STRING", {'f', 'a', 'l', 'l', 'b', 'a', 'c', 'k'}, "UTF8_STRING", 8}}));
}

TEST(PasteAtCursor, AbandonedBeforeTheKeysTypesNothing) {
  PasteRig rig;
  struct Abandoning : PasteDelay {
    void sleep(std::chrono::milliseconds) override { PasteRegistry::instance().abandon_running(); }
  };
  rig.platform.delay = std::make_shared<Abandoning>();
  auto result = rig.paste();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kAbandonedText);
  auto log = rig.timeline.log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "keys ctrl+v"), 0);
}

TEST(PasteAtCursor, ReactivatesTheTrackedApplicationWhenThisOneIsInFront) {
  PasteRig rig;
  auto cell = last_external_frontmost();
  update_tracked_frontmost_pid(*rig.frontmost, *cell);  // the editor was in front
  rig.frontmost->app = platform::FrontmostApp{rig.frontmost->own, 9, "com.vumo.voice", "Vumo_voice", "VUMO", {}};
  update_tracked_frontmost_pid(*rig.frontmost, *cell);  // our own window does not count
  ASSERT_TRUE(rig.paste());
  ASSERT_EQ(rig.frontmost->activated.size(), 1u);
  EXPECT_EQ(rig.frontmost->activated[0], (std::pair<std::int32_t, std::uint64_t>{4242, 7}));
}

TEST(CopyToClipboard, WritesAnyTextAlsoTheEmptyOne) {
  test::TestApp app;
  platform::sim::Timeline timeline;
  platform::sim::Clipboard clipboard(timeline);
  clipboard.contents = {entry("image/png", "PNG")};
  ASSERT_TRUE(copy_to_clipboard_with(app, clipboard, ""));
  EXPECT_EQ(clipboard.contents, (platform::ClipboardSnapshot{{"UTF8_STRING", {}, "UTF8_STRING", 8}}));
  clipboard.write_error = "refused";
  auto refused = copy_to_clipboard_with(app, clipboard, "x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Failed to write text to clipboard");
}

TEST(MainThreadPasteWork, TimeoutTextAndLateWork) {
  test::TestApp app;
  std::atomic<bool> ran = false;
  std::thread worker([&] {
    auto result = run_on_main_thread_with_timeout<int>(app, 20ms, [&]() -> Result<int> {
      ran = true;
      return 1;
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Timed out waiting for main-thread paste work after 20ms");
    app.stop_loop();
  });
  worker.join();
  app.run_loop();
  EXPECT_TRUE(ran);
  EXPECT_EQ(main_thread_failure_text(shell::MainThreadError::Timeout, kClipboardCopyTimeout),
            "Timed out waiting for main-thread paste work after 10000ms");
  EXPECT_EQ(main_thread_failure_text(shell::MainThreadError::Disconnected, kMainThreadStepTimeout),
            "Failed to receive a main-thread paste result: channel disconnected");
}

TEST(MainThreadPasteWork, WorkThatAnswersLaterLeavesTheLoopFree) {
  test::TestApp app;
  std::function<void(Result<int>)> kept;
  bool other_work_ran = false;
  std::thread worker([&] {
    auto later = run_on_main_thread_with_reply<int>(app, 2000ms, [&](std::function<void(Result<int>)> reply) {
      kept = std::move(reply);
      // The answer comes from a later main-thread task; the loop runs other work meanwhile.
      (void)app.post_to_main([&] { other_work_ran = true; });
      (void)app.post_to_main([&] { std::exchange(kept, nullptr)(7); });
    });
    ASSERT_TRUE(later);
    EXPECT_EQ(*later, 7);
    EXPECT_TRUE(other_work_ran);

    // Let go of unanswered: no waiting out the time-out.
    auto dropped = run_on_main_thread_with_reply<int>(app, 10000ms, [](std::function<void(Result<int>)>) {});
    ASSERT_FALSE(dropped);
    EXPECT_EQ(dropped.error(), "Failed to receive a main-thread paste result: channel disconnected");

    auto silent = run_on_main_thread_with_reply<int>(app, 20ms, [&](std::function<void(Result<int>)> reply) {
      kept = std::move(reply);
    });
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error(), "Timed out waiting for main-thread paste work after 20ms");
    app.stop_loop();
  });
  app.run_loop();
  worker.join();
  kept = nullptr;
}

TEST(MainThreadPasteWork, PassesTheWorksOwnErrorThrough) {
  test::TestApp app;
  std::thread worker([&] {
    auto result = run_on_main_thread_with_timeout<void>(app, 2000ms, []() -> VoidResult { return fail("own"); });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "own");
    app.stop_loop();
  });
  app.run_loop();
  worker.join();
}

// Each program gets the keys it pastes with: terminals Ctrl+Shift+V, xterm and rxvt Shift+Insert,
// which paste the primary selection, so that selection holds the text for that paste and gets its
// old contents back after the read, and the clipboard is left alone; rxvt gets a focus change first.
TEST(PasteAtCursor, KeysAndSelectionFollowTheProgramInFront) {
  struct Case {
    std::string app_id;
    std::string wm_class;
    Log expected;
  };
  const Log on_clipboard_ctrl_v{"snapshot", "write hello", "sleep 250", "sleep 50", "keys ctrl+v", "read UTF8_STRING +40ms",
                                "restore 2"};
  const Log on_clipboard_ctrl_shift_v{"snapshot",    "write hello",       "sleep 250", "sleep 50",
                                      "keys ctrl+shift+v", "read UTF8_STRING +40ms", "restore 2"};
  const Log on_primary{"primary snapshot",         "primary write hello",       "sleep 250", "sleep 50",
                       "keys shift+insert", "primary read UTF8_STRING +30ms", "primary restore 1"};
  Log on_primary_refocused = on_primary;
  on_primary_refocused[4] = "keys focus change, shift+insert";
  const std::vector<Case> cases{
      {"org.gnome.gedit", "Gedit", on_clipboard_ctrl_v},
      {"Chromium", "Chromium", on_clipboard_ctrl_v},
      {"xfce4-terminal", "Xfce4-terminal", on_clipboard_ctrl_shift_v},
      {"org.gnome.Terminal", "Gnome-terminal", on_clipboard_ctrl_shift_v},
      {"com.gexperts.Tilix", "Tilix", on_clipboard_ctrl_shift_v},
      {"org.kde.konsole", "konsole", on_clipboard_ctrl_shift_v},
      {"org.example.Editor", "kitty", on_clipboard_ctrl_shift_v},
      {"Alacritty", "Alacritty", on_clipboard_ctrl_shift_v},
      {"XTerm", "XTerm", on_primary},
      {"UXTerm", "UXTerm", on_primary},
      {"URxvt", "URxvt", on_primary_refocused},
      {"rxvt-unicode", "URxvt", on_primary_refocused},
      {"rxvt", "Rxvt", on_primary_refocused},
  };
  for (const auto& c : cases) {
    PasteRig rig;
    rig.frontmost->app = platform::FrontmostApp{4242, 7, c.app_id, c.wm_class, c.wm_class, {}};
    auto clipboard_before = rig.clipboard->contents;
    auto primary_before = rig.primary->contents;
    EXPECT_TRUE(rig.paste()) << c.app_id;
    EXPECT_EQ(rig.timeline.log(), c.expected) << c.app_id;
    EXPECT_EQ(rig.clipboard->contents, clipboard_before) << c.app_id;
    EXPECT_EQ(rig.primary->contents, primary_before) << c.app_id;
  }
}

// With this application in front the keys are chosen once the user's program is back; an xterm
// then would paste a primary selection that does not hold the text, so no key is sent at all.
TEST(PasteAtCursor, ProgramThatTurnsOutToPasteThePrimarySelectionGetsNoKeys) {
  PasteRig rig;
  rig.frontmost->app = platform::FrontmostApp{100, 3, "com.vumo.voice", "Vumo_voice", "VUMO Razuv", {}};
  struct Activating : platform::sim::Frontmost {
    using platform::sim::Frontmost::Frontmost;
    bool activate(std::int32_t pid, std::uint64_t window) override {
      app = platform::FrontmostApp{pid, window, "XTerm", "XTerm", "xterm", {}};
      return platform::sim::Frontmost::activate(pid, window);
    }
  };
  auto frontmost = std::make_shared<Activating>(rig.timeline);
  frontmost->app = rig.frontmost->app;
  rig.platform.frontmost = frontmost;
  last_external_frontmost()->store({4242, 7});
  auto result = rig.paste();
  last_external_frontmost()->store({});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "The application in front pastes the primary selection, which does not hold the text");
  auto log = rig.timeline.log();
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](auto& l) { return l.starts_with("keys"); }), 0);
  EXPECT_EQ(log.back(), "restore 2");
}

namespace {

// A test application that tells when work is posted to its main thread: a paste thread posts its
// next step only once it stopped waiting for the one before.
class PostCountingApp : public test::TestApp {
 public:
  VoidResult post_to_main(std::function<void()> task) override {
    {
      std::lock_guard lock(mutex_);
      ++posts_;
    }
    posted_.notify_all();
    return test::TestApp::post_to_main(std::move(task));
  }
  int posts() {
    std::lock_guard lock(mutex_);
    return posts_;
  }
  void wait_for_posts_beyond(int count) {
    std::unique_lock lock(mutex_);
    posted_.wait(lock, [&] { return posts_ > count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  int posts_ = 0;
};

// Input sources whose select can be held up or answer a failure after switching all the same, as
// an input method framework that answers late does.
class LateSources : public platform::sim::InputSources {
 public:
  using platform::sim::InputSources::InputSources;
  int select(const std::string& id) override {
    if (on_select) on_select(id);
    int status = platform::sim::InputSources::select(id);
    if (status == 0 && failing == id) return 5;
    return status;
  }
  std::function<void(const std::string&)> on_select;
  std::string failing;  // switched to, but answered with status 5
};

}  // namespace

// Whatever stops the paste, the source the user had is selected again once the main thread has run
// what was handed to it.
TEST(PasteAtCursor, TheUsersInputSourceIsPutBackWhateverHappens) {
  struct Case {
    std::string name;
    std::function<void(PasteRig&, LateSources&, PostCountingApp&)> arrange;
    std::string error;
    bool keys;
  };
  const std::string late = "Timed out waiting for main-thread paste work after 2000ms";
  const std::vector<Case> cases{
      {"the switch answers after the paste stopped waiting",
       [](PasteRig&, LateSources& sources, PostCountingApp& app) {
         sources.on_select = [&](const std::string& id) {
           if (id == "com.apple.keylayout.US") app.wait_for_posts_beyond(app.posts());
         };
       },
       late, false},
      {"the switch fails after switching", [](PasteRig&, LateSources& s, PostCountingApp&) { s.failing = "com.apple.keylayout.US"; },
       "Failed to select keyboard input source (status 5)", false},
      {"the paste is abandoned before the keys",
       [](PasteRig& rig, LateSources&, PostCountingApp&) {
         rig.timeline.at(270ms, [] { PasteRegistry::instance().abandon_running(); });
       },
       std::string(kAbandonedText), false},
      {"the put-back answers after the paste stopped waiting",
       [](PasteRig&, LateSources& sources, PostCountingApp& app) {
         sources.on_select = [&](const std::string& id) {
           if (id == "com.apple.keylayout.German") app.wait_for_posts_beyond(app.posts());
         };
       },
       late, true},
  };
  for (const auto& c : cases) {
    PasteRig rig;
    PostCountingApp app;
    auto sources = std::make_shared<LateSources>(rig.timeline);
    sources->current = "com.apple.keylayout.German";
    sources->enabled = std::vector<std::string>{"com.apple.keylayout.German", "com.apple.keylayout.US"};
    rig.platform.input_sources = sources;
    c.arrange(rig, *sources, app);
    VoidResult result;
    std::thread paste([&] {
      result = paste_at_cursor_with(app, rig.platform, "hello");
      app.stop_loop();
    });
    app.run_loop();
    paste.join();
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    EXPECT_EQ(logged(rig.timeline.log(), "keys "), c.keys) << c.name;
    EXPECT_EQ(sources->current, "com.apple.keylayout.German") << c.name;
  }
}

namespace {

// Input sources that stop answering when the paste's keys go out, as a framework that hangs then,
// and answer again after a number of reads, with the source the user may have chosen meanwhile.
class HangingSources : public platform::sim::InputSources {
 public:
  using platform::sim::InputSources::InputSources;
  Result<std::optional<std::string>> current_id() override {
    if (!answering && unanswered > 0 && --unanswered == 0) {
      if (chosen) current = *chosen;
      answering = true;
    }
    return platform::sim::InputSources::current_id();
  }
  int unanswered = 0;
  std::optional<std::string> chosen;
};

}  // namespace

// A put-back the input sources did not answer is made once they answer again: by the retries
// after it, or else by the next paste before anything else; a source chosen meanwhile stays.
TEST(PasteAtCursor, APutBackThatGotNoAnswerIsMadeOnceTheSourcesAnswer) {
  const std::string german = "com.apple.keylayout.German";
  struct Case {
    std::string name;
    int unanswered;  // reads: the put-back's, the first try right after it, then one per retry
    std::optional<std::string> chosen;
    bool by_the_retries;
    std::string after;
  };
  const std::vector<Case> cases{
      {"they answer during the retries", 4, std::nullopt, true, german},
      {"another source was chosen meanwhile", 4, "com.apple.keylayout.French", true, "com.apple.keylayout.French"},
      {"they answer only after the retries", 1000, std::nullopt, false, german},
  };
  for (const auto& c : cases) {
    PasteRig rig;
    auto sources = std::make_shared<HangingSources>(rig.timeline);
    sources->current = german;
    sources->enabled = std::vector<std::string>{german, "com.apple.keylayout.US", "com.apple.keylayout.French"};
    sources->chosen = c.chosen;
    rig.platform.input_sources = sources;
    rig.keys->typed = [&, clipboard = rig.clipboard.get()] {
      clipboard->keys_sent();
      sources->answering = false;
      sources->unanswered = c.unanswered;
    };
    auto pasted = rig.paste();
    ASSERT_FALSE(pasted) << c.name;
    EXPECT_EQ(pasted.error(), "Failed to read the keyboard input source: the input method did not answer") << c.name;
    // The retries post their tries to this thread's loop until they end.
    std::thread retries([&] {
      EXPECT_TRUE(rig.platform.owed_put_back->wait_for_retries(60s)) << c.name;
      rig.app.stop_loop();
    });
    rig.app.run_loop();
    retries.join();
    auto log = rig.timeline.log();
    auto keys = std::find(log.begin(), log.end(), "keys ctrl+v");
    ASSERT_NE(keys, log.end()) << c.name;
    EXPECT_EQ(std::count(keys, log.end(), "select " + german), c.by_the_retries && !c.chosen ? 1 : 0) << c.name;
    EXPECT_EQ(rig.platform.owed_put_back->owed().has_value(), !c.by_the_retries) << c.name;
    if (!c.by_the_retries) {
      // The next paste puts the user's source back first, then switches from it as usual.
      EXPECT_EQ(sources->current, "com.apple.keylayout.US") << c.name;
      sources->answering = true;
      rig.keys->typed = [clipboard = rig.clipboard.get()] { clipboard->keys_sent(); };
      auto before = rig.timeline.log().size();
      EXPECT_TRUE(rig.paste()) << c.name;
      auto next = rig.timeline.log();
      ASSERT_GT(next.size(), before + 2) << c.name;
      EXPECT_EQ(next[before], "select " + german) << c.name;
      EXPECT_EQ(next[before + 1], "snapshot") << c.name;
      EXPECT_FALSE(rig.platform.owed_put_back->owed()) << c.name;
    }
    EXPECT_EQ(sources->current, c.after) << c.name;
  }
}

namespace {

// A delay whose stoppable sleeps (the retries' waits) last until they are stopped, as a wait of
// many seconds does; the paste's own sleeps pass at once on the timeline.
class HeldWaits : public FakeDelay {
 public:
  using FakeDelay::FakeDelay;
  bool sleep_unless_stopped(std::chrono::milliseconds, std::stop_token stop) override {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, stop, [] { return false; });
    return false;
  }
  void wait_until_held() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_ > 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  int waiting_ = 0;
};

}  // namespace

// The retries of a put-back still owed end with the paste facilities they serve, as at exit: the
// thread waiting to try again is woken and gone before the application it posts to goes.
TEST(PasteAtCursor, ThePutBacksRetriesEndBeforeTheApplicationGoes) {
  std::weak_ptr<PasteDelay> held_by_the_retries;
  {
    PasteRig rig;
    auto waits = std::make_shared<HeldWaits>(rig.timeline);
    rig.platform.delay = waits;
    auto sources = std::make_shared<HangingSources>(rig.timeline);
    sources->current = "com.apple.keylayout.German";
    sources->enabled = std::vector<std::string>{"com.apple.keylayout.German", "com.apple.keylayout.US"};
    rig.platform.input_sources = sources;
    // The sources stop answering once the keys are out: the put-back is owed, and retried.
    rig.keys->typed = [&, clipboard = rig.clipboard.get()] {
      clipboard->keys_sent();
      sources->answering = false;
      sources->unanswered = 1000;
    };
    ASSERT_FALSE(rig.paste());
    ASSERT_TRUE(rig.platform.owed_put_back->owed());
    waits->wait_until_held();
    held_by_the_retries = waits;
  }
  EXPECT_TRUE(held_by_the_retries.expired()) << "the retries outlived the application they post to";
}

// A copy from the page that comes while a paste still runs waits for that paste to give the
// clipboard back; one that stands in for that paste copies nothing when the paste landed.
TEST(CopyAfterPastes, WaitsForTheRunningPasteAndCopiesOnlyWhatDidNotLand) {
  struct Case {
    std::string name;
    bool after_paste;
    bool target_reads;
    CopyOutcome outcome;
    bool clipboard_keeps_the_users;
  };
  const std::vector<Case> cases{
      {"stands in for a paste that landed", true, true, CopyOutcome::AlreadyPasted, true},
      {"stands in for a paste never read", true, false, CopyOutcome::Copied, false},
      {"another copy during a paste that landed", false, true, CopyOutcome::Copied, false},
  };
  for (const auto& c : cases) {
    PasteRig rig;
    auto saved = rig.clipboard->contents;
    if (!c.target_reads) rig.clipboard->read_after_keys.clear();
    std::optional<Result<CopyOutcome>> copied;
    std::thread copier;
    auto& registry = PasteRegistry::instance();
    // The page gives up once the keys have gone out and copies while the paste waits for the read.
    rig.keys->typed = [&, clipboard = rig.clipboard.get()] {
      clipboard->keys_sent();
      copier = std::thread([&] {
        copied = copy_after_pastes_with(rig.app, rig.platform, "hello", c.after_paste);
        rig.app.stop_loop();
      });
      // A copy that does not wait would need this thread meanwhile: the bound keeps such a fault a
      // failure rather than a hang.
      auto bound = std::chrono::steady_clock::now() + 10s;
      while (registry.waiting() == 0 && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
    };
    auto pasted = rig.paste();
    EXPECT_EQ(bool(pasted), c.target_reads) << c.name;
    rig.app.run_loop();
    copier.join();
    ASSERT_TRUE(copied && *copied) << c.name;
    EXPECT_EQ(**copied, c.outcome) << c.name;
    auto log = rig.timeline.log();
    // The paste's restore comes first, whatever follows.
    ASSERT_TRUE(logged(log, "restore 2")) << c.name;
    auto restore = std::find(log.begin(), log.end(), "restore 2");
    EXPECT_EQ(std::count(restore, log.end(), "write hello"), c.outcome == CopyOutcome::Copied ? 1 : 0) << c.name;
    if (c.clipboard_keeps_the_users) {
      EXPECT_EQ(rig.clipboard->contents, saved) << c.name;
    } else {
      EXPECT_EQ(rig.clipboard->contents, (platform::ClipboardSnapshot{{"UTF8_STRING", {'h', 'e', 'l', 'l', 'o'}, "UTF8_STRING", 8}}))
          << c.name;
    }
  }
}

namespace {

// Set once by one thread, awaited by others.
class Signal {
 public:
  void set() {
    std::lock_guard lock(mutex_);
    set_ = true;
    changed_.notify_all();
  }
  bool is_set() {
    std::lock_guard lock(mutex_);
    return set_;
  }
  // The bound keeps a fault a failure rather than a hang.
  bool wait() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

std::string text_of(const platform::ClipboardSnapshot& contents) {
  return contents.empty() ? "" : std::string(contents[0].data.begin(), contents[0].data.end());
}

}  // namespace

// Pastes of "first", "second" and "third" come in that order: "first" runs, the others queue behind
// it. Then the page, which gave up on one of them, copies its text in its place. The copy waits for
// that paste, queued or running, and for nothing queued behind it; it copies nothing when that paste
// landed, and a paste it stood in for before that paste came is not made.
TEST(CopyAfterPastes, ACopyFollowsItsOwnPasteQueuedOrRunning) {
  const std::vector<std::string> order{"first", "second", "third"};
  struct Case {
    std::string name;
    std::string follows;              // the paste the copy stands in for
    std::set<std::string> unread;     // pastes whose text the target never reads
    std::string answers_before;       // the first paste whose keys go out only after the copy answered
    CopyOutcome outcome;
    Log expected;                     // writes, keys and restores in order
    std::string clipboard_after;      // "" when the user's own contents are back
  };
  const std::vector<Case> cases{
      {"the queued paste it stands in for landed", "second", {}, "third", CopyOutcome::AlreadyPasted,
       {"write first", "keys for first, the copy waits", "restore 2", "write second", "keys for second, the copy waits",
        "restore 2", "write third", "keys for third, the copy has answered", "restore 2"},
       ""},
      {"the queued paste it stands in for was never read", "second", {"second"}, "third", CopyOutcome::Copied,
       {"write first", "keys for first, the copy waits", "restore 2", "write second", "keys for second, the copy waits",
        "restore 2", "write second", "write third", "keys for third, the copy has answered", "restore 1"},
       "second"},
      {"the running paste it stands in for landed", "first", {}, "second", CopyOutcome::AlreadyPasted,
       {"write first", "keys for first, the copy waits", "restore 2", "write second",
        "keys for second, the copy has answered", "restore 2", "write third", "keys for third, the copy has answered",
        "restore 2"},
       ""},
      {"the running paste it stands in for was never read", "first", {"first"}, "second", CopyOutcome::Copied,
       {"write first", "keys for first, the copy waits", "restore 2", "write first", "write second",
        "keys for second, the copy has answered", "restore 1", "write third", "keys for third, the copy has answered",
        "restore 1"},
       "first"},
      // Its paste comes only after the copy: the copy goes behind the running paste, and that paste
      // is not made when it comes.
      {"the paste it stands in for has not come yet", "fourth", {}, "second", CopyOutcome::Copied,
       {"write first", "keys for first, the copy waits", "restore 2", "write fourth", "write second",
        "keys for second, the copy has answered", "restore 1", "write third", "keys for third, the copy has answered",
        "restore 1"},
       "fourth"},
  };
  auto& registry = PasteRegistry::instance();
  // The page never gives an id twice, also when the test is repeated.
  static int rows = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PasteRig rig;
    auto saved = rig.clipboard->contents;
    auto id = [prefix = "row" + std::to_string(++rows) + "-"](const std::string& text) { return prefix + text; };
    auto wait_until_waiting = [&](std::size_t count) {
      auto bound = std::chrono::steady_clock::now() + 10s;
      while (registry.waiting() < count && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
      ASSERT_EQ(registry.waiting(), count);
    };
    std::vector<std::thread> threads;
    std::map<std::string, VoidResult> pasted;
    std::mutex pasted_mutex;
    auto paste_in_thread = [&](const std::string& text) {
      threads.emplace_back([&, text] {
        auto result = paste_at_cursor_with(rig.app, rig.platform, text, {false, id(text)});
        std::lock_guard lock(pasted_mutex);
        pasted.emplace(text, result);
      });
    };
    std::optional<Result<CopyOutcome>> copied;
    Signal answered;
    bool queued = false;
    rig.keys->typed = [&, clipboard = rig.clipboard.get()] {
      auto text = text_of(clipboard->contents);
      if (!c.unread.contains(text)) clipboard->keys_sent();
      auto at = std::find(order.begin(), order.end(), text);
      if (at >= std::find(order.begin(), order.end(), c.answers_before)) answered.wait();
      rig.timeline.note("keys for " + text + (answered.is_set() ? ", the copy has answered" : ", the copy waits"));
      if (std::exchange(queued, true)) return;
      // While the first paste waits for its read, the other two come, then the page's copy.
      paste_in_thread("second");
      wait_until_waiting(1);
      paste_in_thread("third");
      wait_until_waiting(2);
      threads.emplace_back([&] {
        copied = copy_after_pastes_with(rig.app, rig.platform, c.follows, true, id(c.follows));
        answered.set();
      });
      wait_until_waiting(3);
    };
    auto first = paste_at_cursor_with(rig.app, rig.platform, "first", {false, id("first")});
    EXPECT_EQ(bool(first), !c.unread.contains("first"));
    std::thread closer([&] {
      for (auto& t : threads) t.join();
      rig.app.stop_loop();
    });
    rig.app.run_loop();
    closer.join();

    ASSERT_TRUE(copied && *copied);
    EXPECT_EQ(**copied, c.outcome);
    for (const auto& text : {"second", "third"}) EXPECT_EQ(bool(pasted.at(text)), !c.unread.contains(text)) << text;
    if (std::find(order.begin(), order.end(), c.follows) == order.end()) {
      auto late = paste_at_cursor_with(rig.app, rig.platform, c.follows, {false, id(c.follows)});
      ASSERT_FALSE(late);
      EXPECT_EQ(late.error(), kWithdrawnText);
    }
    Log steps;
    for (const auto& line : rig.timeline.log()) {
      if (line.starts_with("write ") || line.starts_with("keys for ") || line.starts_with("restore ")) steps.push_back(line);
    }
    EXPECT_EQ(steps, c.expected);
    if (c.clipboard_after.empty()) {
      EXPECT_EQ(rig.clipboard->contents, saved);
    } else {
      EXPECT_EQ(text_of(rig.clipboard->contents), c.clipboard_after);
    }
  }
}
