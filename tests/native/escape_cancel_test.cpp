/*
 * Checks when two Escape presses count as a cancel, and how the Escape key is taken, released and
 * replaced by a key monitor when that fails. The press tracker is tested alone on plain numbers;
 * the rest drives an EscapeCancel whose clock, threads, shortcut service and notification belong
 * to the fixture. A simulated press sets the clock, passes through the service into EscapeCancel,
 * and shows up as app events and recorded notes. Background work, such as hiding a note or
 * retrying a release, waits in a queue until a test runs it, so enable comes first and run_thread
 * decides when delayed effects happen.
 */
#include <gtest/gtest.h>

#include <deque>

#include "escape_cancel/escape_cancel.h"
#include "base/logging.h"
#include "platform/sim/global_shortcut_sim.h"
#include "platform/sim/key_monitor_sim.h"
#include "test_app.h"

using namespace app_lib;
using namespace app_lib::escape_cancel;
using namespace std::chrono_literals;
using platform::ShortcutState;
using Strings = std::vector<std::string>;

namespace {

// Escape cancel on a fake clock: threads are queued and run when the test says, and their sleeps
// move the clock.
struct EscapeFixture : ::testing::Test {
  test::TestApp app;
  std::shared_ptr<platform::sim::SimGlobalShortcutService> service =
      std::make_shared<platform::sim::SimGlobalShortcutService>();
  std::shared_ptr<platform::sim::SimKeyMonitor> keys = std::make_shared<platform::sim::SimKeyMonitor>();
  std::uint64_t now = 1000;
  std::uint64_t key_pressed = 1000;  // when the user's key went down, for the event being read
  std::deque<std::function<void()>> threads;
  Strings notes;  // "show 1", "hide"
  // When not empty, showing a notification fails with this text.
  std::string show_error;
  Strings logs;
  // Its callbacks point back into the fixture. Declared last, this reference is dropped first,
  // while the members they use still exist.
  std::shared_ptr<EscapeCancel> escape;

  void SetUp() override {
    escape = std::make_shared<EscapeCancel>(EscapeCancelDeps{
        .shortcuts = [this](shell::AppHandle&) -> std::shared_ptr<platform::GlobalShortcutService> { return service; },
        .key_monitor = [this](shell::AppHandle&) -> std::shared_ptr<platform::KeyMonitor> { return keys; },
        .now_ms = [this] { return now; },
        .key_event_ms = [this] { return key_pressed; },
        .sleep = [this](std::chrono::milliseconds d) { now += static_cast<std::uint64_t>(d.count()); },
        .start_thread = [this](std::function<void()> work) { threads.push_back(std::move(work)); },
        .show_notification =
            [this](shell::AppHandle&, std::uint64_t token, std::chrono::milliseconds ago) -> VoidResult {
          // The call is recorded before it can fail, so notes also holds shows that failed. The
          // delay is added only when it isn't zero, which keeps the usual entry down to "show 1".
          notes.push_back("show " + std::to_string(token) +
                          (ago.count() ? " " + std::to_string(ago.count()) + " ms after its press" : ""));
          if (!show_error.empty()) return fail(show_error);
          return {};
        },
        .hide_notification =
            [this](shell::AppHandle&) -> VoidResult {
          notes.push_back("hide");
          return {};
        },
    });
    logging::set_observer([this](logging::Level, std::string_view, std::string_view message) {
      logs.emplace_back(message);
    });
  }
  // The observer is global and writes into this fixture's logs, so it has to go before the fixture
  // does.
  void TearDown() override { logging::set_observer({}); }

  // Runs the oldest queued thread to its end.
  void run_thread() {
    ASSERT_FALSE(threads.empty());
    // The work is taken off the queue before it runs, so it may queue further threads itself.
    auto work = std::move(threads.front());
    threads.pop_front();
    work();
  }

  // The key went down at `t` and the program read it at `read` (a busy machine), or at once.
  void press_at(std::uint64_t t, std::uint64_t read = 0) {
    key_pressed = t;
    // Without a second argument, read is 0 and the clock becomes t. With press_at(2000, 3300) the
    // key went down at 2000 while the clock already says 3300, a delay of 1300 ms.
    now = std::max(t, read);
    service->press(kEscapeHotkey);
  }
  void release_at(std::uint64_t t) {
    key_pressed = now = t;
    service->release(kEscapeHotkey);
  }

  // Names of the events emitted since the app was made; nothing clears them, so a test with
  // several rounds has to skip the earlier ones.
  Strings events() {
    Strings out;
    for (auto& e : app.emitted()) out.push_back(e.event);
    return out;
  }
  bool logged(std::string_view text) {
    return std::ranges::any_of(logs, [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
};

using EscapeCancelTest = EscapeFixture;

}  // namespace

TEST(EscapePressTracker, TellsFirstPressesCancelsAndRepeats) {
  using O = EscapePressOutcome;
  struct Step {
    bool press;  // false: release
    // In milliseconds. For a release neither the time nor the outcome is used; the table fills in
    // Ignore there.
    std::uint64_t at;
    O outcome;  // for presses
  };
  struct Case {
    std::string name;
    std::vector<Step> steps;
  };
  // The 1500 ms window includes its end: 2500 - 1000 cancels and 2501 - 1000 starts over. In the
  // repeat case the gaps are 150, 200 and 200 ms, each measured from the press before; the last
  // gap of 201 ms is a real press, and 751 ms after the first one it cancels. When the clock goes
  // back from 5000 to 4000 the gap counts as 0, so the press is a repeat.
  const std::vector<Case> cases = {
      {"two presses 1500 ms apart cancel", {{true, 1000, O::FirstPress}, {false, 1050, O::Ignore}, {true, 2500, O::Cancel}}},
      {"1501 ms apart is a new first press",
       {{true, 1000, O::FirstPress}, {false, 1050, O::Ignore}, {true, 2501, O::FirstPress}}},
      {"a release lets a quick second press count", {{true, 1000, O::FirstPress}, {false, 1100, O::Ignore}, {true, 1150, O::Cancel}}},
      {"presses within 200 ms while down are repeats and slide the window",
       {{true, 1000, O::FirstPress}, {true, 1150, O::Ignore}, {true, 1350, O::Ignore}, {true, 1550, O::Ignore},
        {true, 1751, O::Cancel}}},
      {"a press more than 200 ms later counts without its release", {{true, 1000, O::FirstPress}, {true, 1201, O::Cancel}}},
      {"a third press after a cancel starts over",
       {{true, 1000, O::FirstPress}, {false, 1010, O::Ignore}, {true, 1100, O::Cancel}, {false, 1110, O::Ignore},
        {true, 1200, O::FirstPress}}},
      {"a clock going back counts as no time", {{true, 5000, O::FirstPress}, {true, 4000, O::Ignore}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EscapePressTracker tracker;
    for (const auto& step : c.steps) {
      if (step.press)
        EXPECT_EQ(tracker.pressed(step.at), step.outcome) << "at " << step.at;
      else
        tracker.released();
    }
  }
}

TEST(EscapePressTracker, ABusyTrackerDropsTheEvent) {
  EscapePressTracker tracker;
  std::thread holder;
  {
    PoisonGuard lock(tracker.mutex());
    // The test's own thread holds the mutex, so the press has to come from another one. It must
    // return without waiting: the join happens while the lock is still held and would otherwise
    // never end.
    std::thread other([&] { EXPECT_EQ(tracker.pressed(1000), EscapePressOutcome::Ignore); });
    other.join();
  }
  // The same time again gives a first press, so the dropped event left nothing behind in the
  // tracker.
  EXPECT_EQ(tracker.pressed(1000), EscapePressOutcome::FirstPress);
}

TEST_F(EscapeCancelTest, TwoPressesWithinTheWindowCancelOnce) {
  ASSERT_TRUE(escape->enable(app));
  EXPECT_EQ(escape->mode(), EscapeCancelMode::GlobalShortcut);
  press_at(2000);
  release_at(2080);
  press_at(3000);
  release_at(3050);
  EXPECT_EQ(events(), (Strings{"escape-cancel-first-press", "recording-cancel-requested"}));
  EXPECT_EQ(notes, (Strings{"show 1", "hide"}));
  // The first press raised the token to 1 and the cancel raised it to 2. A hide thread acts only
  // if the token is still the one it started with.
  EXPECT_EQ(escape->notification_token(), 2u);
  // The first press's hide thread finds another token and leaves the note alone.
  run_thread();
  EXPECT_EQ(notes, (Strings{"show 1", "hide"}));
}

// The recording has begun and the user presses Escape just as the key is taken, before the
// registration has returned: that press is the first one.
TEST_F(EscapeCancelTest, AnEscapePressedAsSoonAsItIsTakenCounts) {
  service->press_once_grabbed(kEscapeHotkey);
  // The clock is set before enable because the press arrives while enable is still running.
  key_pressed = now = 2000;
  ASSERT_TRUE(escape->enable(app));
  EXPECT_EQ(events(), (Strings{"escape-cancel-first-press"}));
  EXPECT_EQ(notes, (Strings{"show 1"}));
  release_at(2050);
  press_at(2400);
  EXPECT_EQ(events(), (Strings{"escape-cancel-first-press", "recording-cancel-requested"}));
}

TEST_F(EscapeCancelTest, AnExpiredFirstPressIsHiddenAndTheNextPressStartsOver) {
  ASSERT_TRUE(escape->enable(app));
  press_at(2000);
  release_at(2050);
  run_thread();  // sleeps 1.5 s, the token is still its own
  EXPECT_EQ(notes, (Strings{"show 1", "hide"}));
  // 1600 ms after the first press, so outside the window. The note is numbered 2, which shows that
  // hiding an expired note doesn't use up a token.
  press_at(3600);
  EXPECT_EQ(events(), (Strings{"escape-cancel-first-press", "escape-cancel-first-press"}));
  EXPECT_EQ(notes, (Strings{"show 1", "hide", "show 2"}));
}

// On a busy machine the presses are read late, and not all equally late: the second press's window
// and the note's countdown run from the user's first press, not from when it was read.
TEST_F(EscapeCancelTest, LatePressesCountFromTheUsersPresses) {
  struct Press {
    std::uint64_t at, read;
  };
  struct Case {
    const char* name;
    std::vector<Press> presses;
    Strings events;
    Strings notes;
    std::uint64_t hide_after;  // how long the first note's hide waits; 0: no note to hide
  };
  const Strings first_then_cancel{"escape-cancel-first-press", "recording-cancel-requested"};
  const Strings two_firsts{"escape-cancel-first-press", "escape-cancel-first-press"};
  // First case: the presses are 1300 ms apart, so they cancel, and 1500 - 1300 leaves the note 200
  // ms. Second: they are read only 200 ms apart but were made 1600 ms apart, so both are first
  // presses, and the first note has 100 ms left. Third: the first press is read after 1600 ms, too
  // late for a note; its event is still sent and its token still counts, so the next note is "show
  // 2".
  const std::vector<Case> cases{
      {"both read late, 1.3 s apart", {{2000, 3300}, {3300, 3500}}, first_then_cancel,
       {"show 1 1300 ms after its press", "hide"}, 200},
      {"the first read late, 1.6 s apart", {{2000, 3400}, {3600, 3600}}, two_firsts,
       {"show 1 1400 ms after its press", "show 2"}, 100},
      {"the first read after its window", {{2000, 3600}, {3700, 3700}}, two_firsts, {"show 2"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    notes.clear();
    threads.clear();
    // Events can't be cleared like the notes, so the count so far marks where this case begins.
    const auto seen = events().size();
    ASSERT_TRUE(escape->enable(app));
    for (const auto& press : c.presses) {
      press_at(press.at, press.read);
      release_at(now + 50);
    }
    const Strings all = events();
    EXPECT_EQ(Strings(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end()), c.events);
    EXPECT_EQ(notes, c.notes);
    if (c.hide_after) {
      ASSERT_FALSE(threads.empty());
      const std::uint64_t before = now;
      // The oldest queued thread is the first press's hide. Sleeping is the only thing that moves
      // the clock here, so the difference is exactly its wait.
      run_thread();
      EXPECT_EQ(now - before, c.hide_after);
    }
    escape->disable(app);
  }
}

TEST_F(EscapeCancelTest, DisableHidesAtOnceAndReleasesEscape) {
  ASSERT_TRUE(escape->enable(app));
  press_at(2000);
  escape->disable(app);
  // The hide comes from disable itself, as no queued thread has run yet.
  EXPECT_EQ(notes, (Strings{"show 1", "hide"}));
  EXPECT_FALSE(service->is_registered(kEscapeHotkey));
  EXPECT_FALSE(escape->hotkey_registered());
  // The first press's hide thread is still queued; disable changed the token, so it adds no second
  // "hide".
  run_thread();
  EXPECT_EQ(notes, (Strings{"show 1", "hide"}));
  // Presses while disabled do nothing (the shortcut is gone; a stray event is ignored too).
  escape->on_shortcut(app, ShortcutState::Pressed);
  EXPECT_EQ(events(), Strings{"escape-cancel-first-press"});
}

TEST_F(EscapeCancelTest, EnableTwiceKeepsTheTokenAndDisableTwiceStillInvalidates) {
  ASSERT_TRUE(escape->enable(app));
  press_at(2000);
  ASSERT_TRUE(escape->enable(app));
  EXPECT_EQ(escape->notification_token(), 1u);
  escape->disable(app);
  escape->disable(app);
  // The press made it 1 and each disable adds one, even when already disabled. A hide thread left
  // from before can't match it.
  EXPECT_EQ(escape->notification_token(), 3u);
  EXPECT_EQ(notes, (Strings{"show 1", "hide", "hide"}));
  // A new enable starts the tokens again.
  ASSERT_TRUE(escape->enable(app));
  EXPECT_EQ(escape->notification_token(), 0u);
  press_at(9000);
  EXPECT_EQ(notes.back(), "show 1");
}

TEST_F(EscapeCancelTest, AFailedShowIsLoggedAndTheCancelStillWorks) {
  show_error = "Escape cancel notification window is unavailable";
  ASSERT_TRUE(escape->enable(app));
  press_at(2000);
  // The release is needed: 100 ms after the first press, a second one without it would be taken
  // for the key repeating.
  release_at(2010);
  press_at(2100);
  EXPECT_TRUE(logged("Failed to show Escape cancel notification: Escape cancel notification window is unavailable"));
  EXPECT_EQ(events(), (Strings{"escape-cancel-first-press", "recording-cancel-requested"}));
}

TEST_F(EscapeCancelTest, RetriesRegistrationThenFallsBackToTheKeyMonitor) {
  // One refusal uses up the first try only; the retry inside the same enable succeeds, so the mode
  // stays the global shortcut.
  service->fail_next_registers({"first refusal"});
  ASSERT_TRUE(escape->enable(app));
  EXPECT_EQ(escape->mode(), EscapeCancelMode::GlobalShortcut);
  EXPECT_TRUE(logged("Failed to register Escape cancel global shortcut; retrying after stale cleanup: first refusal"));
  escape->disable(app);

  // A key marked as taken refuses the retry as well, which is what leads to the key monitor.
  service->mark_taken(kEscapeHotkey);
  ASSERT_TRUE(escape->enable(app));
  EXPECT_EQ(escape->mode(), EscapeCancelMode::KeyMonitor);
  EXPECT_TRUE(logged("falling back to the key monitor"));
  now = 5000;
  keys->down(platform::keyboard::kEscape);
  now = 5400;
  keys->down(platform::keyboard::kEscape);  // the key repeating
  keys->up(platform::keyboard::kEscape);
  now = 5500;
  keys->down(platform::keyboard::kEscape);
  // Three downs give two events: the one at 5400 comes before any up and is ignored, and the one
  // after the up is the second press.
  EXPECT_EQ(events(), (Strings{"escape-cancel-first-press", "recording-cancel-requested"}));

  // Disabled, the monitor stays installed but does nothing.
  escape->disable(app);
  keys->up(platform::keyboard::kEscape);
  keys->down(platform::keyboard::kEscape);
  EXPECT_EQ(events().size(), 2u);
  EXPECT_EQ(keys->listener_count(), 1u);
}

TEST_F(EscapeCancelTest, FailsWithAllThreeReasonsWhenNothingWorks) {
  // One message for the first try and one for the retry, so both appear in the error. The
  // monitor's own text, "no XInput", doesn't: a fixed sentence stands in its place.
  service->fail_next_registers({"one", "two"});
  keys->start_error = "no XInput";
  auto enabled = escape->enable(app);
  ASSERT_FALSE(enabled);
  EXPECT_EQ(enabled.error(),
            "Escape cancel unavailable after hotkey registration failed (one; retry: two) and key monitor fallback "
            "failed (Failed to start the Escape key monitor. Check that the X display supports XInput 2.)");
  EXPECT_FALSE(escape->enabled());
  EXPECT_EQ(escape->mode(), EscapeCancelMode::Inactive);
}

TEST_F(EscapeCancelTest, AFailedReleaseIsRetriedInTheBackground) {
  ASSERT_TRUE(escape->enable(app));
  // disable uses up the first two failures, its own try and an immediate retry. The background
  // thread gets "still busy" on attempt 1, and the empty text lets attempt 2 succeed.
  service->fail_next_unregisters({"busy", "busy", "still busy", ""});
  escape->disable(app);
  // The flag follows the real registration, not the wish to be disabled, so later code knows there
  // is still something to release.
  EXPECT_TRUE(escape->hotkey_registered());
  ASSERT_EQ(threads.size(), 1u);
  run_thread();
  EXPECT_FALSE(escape->hotkey_registered());
  EXPECT_FALSE(service->is_registered(kEscapeHotkey));
  EXPECT_TRUE(logged("Background retry 1/5 failed to unregister Escape cancel global shortcut: still busy"));
  EXPECT_TRUE(logged("Unregistered Escape cancel global shortcut on background retry attempt 2"));
}

TEST_F(EscapeCancelTest, TheRetryStopsWhenEscapeCancelIsEnabledAgain) {
  ASSERT_TRUE(escape->enable(app));
  service->fail_next_unregisters({"busy", "busy"});
  escape->disable(app);
  // The next enable cleans up the stale registration itself and registers again.
  ASSERT_TRUE(escape->enable(app));
  // The retry thread runs only now, after the new enable. It has to check the state before acting,
  // or it would release the key that is in use again.
  run_thread();
  EXPECT_TRUE(logged("Stopping Escape cancel unregister retry because lifecycle changed: enabled=true, hotkey_registered=true"));
  EXPECT_TRUE(service->is_registered(kEscapeHotkey));
}

TEST_F(EscapeCancelTest, AfterFiveFailedRetriesTheNextEnableCleansUp) {
  ASSERT_TRUE(escape->enable(app));
  // Two failures for disable and five for the background attempts. One run_thread covers all five,
  // since sleeping only moves the fake clock.
  service->fail_next_unregisters({"a", "b", "1", "2", "3", "4", "5"});
  escape->disable(app);
  run_thread();
  EXPECT_TRUE(logged("Failed to unregister Escape cancel global shortcut after 5 background retry attempts"));
  EXPECT_TRUE(escape->hotkey_registered());
  ASSERT_TRUE(escape->enable(app));
  auto calls = service->calls();
  // The order matters: the leftover registration is released before Escape is registered again.
  EXPECT_EQ(calls[calls.size() - 2], "unregister Escape");
  EXPECT_EQ(calls.back(), "register Escape");
}
