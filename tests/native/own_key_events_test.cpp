// The paste's own key events: the record that tells them from the user's, and the linux backends
// on a display server of the test's own, where the user's keys come from its own keyboard device and
// the paste's, like other programs' synthetic keys, from XTest's. Whatever the user holds, the paste
// reaches the focused window, no reader of the keys takes the paste's keys for the user's, and a
// held shortcut lives until its own key is let go.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "hotkey/commands.h"
#include "hotkey/modifier_listener.h"
#include "platform/linux/global_shortcut_x11.h"
#include "platform/linux/key_monitor_xi2.h"
#include "platform/linux/paste_xtest.h"
#include "platform/own_key_events.h"
#include "platform/sim/global_shortcut_sim.h"
#include "platform/sim/key_monitor_sim.h"
#include "test_app.h"
#include "x11_test_client.h"
#include "xvfb.h"
#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

using namespace app_lib;
using namespace app_lib::platform;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;
using test::FocusedWindow;

TEST(OwnKeyEvents, EachReaderTakesEachNotedEventOnceAndNothingElse) {
  OwnKeyEvents own;
  const std::size_t monitor = own.add_reader();
  const std::size_t shortcuts = own.add_reader();
  own.note(105, false);  // Right Ctrl released for the paste
  own.note(37, true);    // Left Ctrl down
  own.note(55, true);    // V down
  own.note(55, false);
  own.note(37, false);

  const struct {
    std::size_t reader;
    unsigned int code;
    bool pressed;
    bool own;
  } rows[] = {
      {monitor, 105, true, false},  // a press of the key the paste released: the user's
      {monitor, 105, false, true},
      {monitor, 105, false, false},   // taken already: this release is the user's
      {shortcuts, 105, false, true},  // the other reader has its own copy
      {shortcuts, 37, true, true},
      // The keys come in the order they went out: the paste's Ctrl and V presses passed over were
      // dropped by the server, and a press of them now is not the paste's.
      {monitor, 55, false, true},
      {monitor, 55, true, false},
      {monitor, 37, true, false},
      {monitor, 37, false, true},
      {monitor, 38, false, false},
  };
  for (const auto& row : rows)
    EXPECT_EQ(own.take(row.reader, row.code, row.pressed), row.own)
        << "reader " << row.reader << " code " << row.code << (row.pressed ? " down" : " up");

  // A reader added later knows nothing of what was noted before it.
  const std::size_t late = own.add_reader();
  EXPECT_FALSE(own.take(late, 55, false));
  EXPECT_FALSE(own.take(7, 55, false));

  // One that left collects nothing more, however many pastes follow.
  own.remove_reader(monitor);
  own.note(55, true);
  EXPECT_FALSE(own.take(monitor, 55, true));
  EXPECT_TRUE(own.take(shortcuts, 55, true));
}

// A reader on a stalled machine may meet the paste's keys long after they were sent: its notes stay
// until it has read everything the server sent before its own round trip after the paste, and only
// the notes of the pastes closed by then go.
TEST(OwnKeyEvents, ANoteLivesUntilItsReaderHasReadPastItsPaste) {
  OwnKeyEvents own;
  std::vector<std::pair<std::size_t, std::uint64_t>> told;  // the round trips the readers were asked for
  auto record = [&](std::size_t reader, std::uint64_t mark) { told.emplace_back(reader, mark); };
  const std::size_t prompt = own.add_reader(record);
  const std::size_t stalled = own.add_reader(record);

  // A paste that released the held Right Ctrl; the server dropped nothing for the stalled reader,
  // and that release never came to the prompt one.
  own.note(105, false);
  own.note(37, true);
  own.note(37, false);
  own.close_span();
  ASSERT_EQ(told, (std::vector<std::pair<std::size_t, std::uint64_t>>{{prompt, 1}, {stalled, 1}}));
  // The next paste has begun before the answers came.
  own.note(50, true);

  EXPECT_TRUE(own.take(prompt, 37, true));
  EXPECT_TRUE(own.take(prompt, 37, false));
  own.retire(prompt, 0);  // a round trip from before the close forgets nothing
  own.retire(prompt, 1);
  // The prompt reader's round trip is done: the user's own release of Right Ctrl is the user's.
  EXPECT_FALSE(own.take(prompt, 105, false));
  // The paste still running keeps its note.
  EXPECT_TRUE(own.take(prompt, 50, true));

  // However late, the stalled reader still tells the paste's keys from the user's.
  EXPECT_TRUE(own.take(stalled, 105, false));
  EXPECT_TRUE(own.take(stalled, 37, true));
  own.retire(stalled, 1);
  EXPECT_FALSE(own.take(stalled, 37, false));
  EXPECT_TRUE(own.take(stalled, 50, true));

  // A reader removed is told of no later close.
  own.remove_reader(stalled);
  told.clear();
  own.close_span();
  EXPECT_EQ(told, (std::vector<std::pair<std::size_t, std::uint64_t>>{{prompt, 2}}));

  // While a grab holds the keyboard frozen the paste's keys wait in the server: its close is told
  // once the keyboard is let go, with the latest mark.
  told.clear();
  own.keyboard_frozen(true);
  own.close_span();
  own.close_span();
  EXPECT_TRUE(told.empty());
  own.keyboard_frozen(false);
  EXPECT_EQ(told, (std::vector<std::pair<std::size_t, std::uint64_t>>{{prompt, 4}}));
  own.keyboard_frozen(true);
  own.keyboard_frozen(false);
  EXPECT_EQ(told.size(), 1u);
}

namespace {

std::string key_name(keyboard::KeyCode key) {
  switch (key) {
    case keyboard::kRightControl: return "RightCtrl";
    case keyboard::kLeftControl: return "LeftCtrl";
    case keyboard::kV: return "V";
    case keyboard::kK: return "K";
    case keyboard::kF12: return "F12";
    default: return std::to_string(key);
  }
}

// The paste, and the user typing, on a display server of the test's own.
class OwnKeyEventsOnX11 : public testing::Test {
 protected:
  void SetUp() override {
    if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(user.ready()) << "no keyboard device on the server";
  }
  void TearDown() override {
    if (second_keyboard) XCloseDevice(user.display.get(), second_keyboard);
  }

  // A second keyboard, of a second master device: nothing that grabs the first one freezes it.
  void add_second_keyboard() {
    Display* u = user.display.get();
    XIAddMasterInfo second{XIAddMaster, const_cast<char*>("second"), True, True};
    ASSERT_EQ(XIChangeHierarchy(u, reinterpret_cast<XIAnyHierarchyChangeInfo*>(&second), 1), Success);
    XSync(u, False);
    second_keyboard = test::open_keyboard_device(u, "second XTEST keyboard");
    ASSERT_TRUE(second_keyboard);
  }
  // Taps the key on the second keyboard.
  void tap_on_the_second_keyboard(KeySym sym) {
    Display* u = user.display.get();
    for (const bool press : {true, false})
      XTestFakeDeviceKeyEvent(u, second_keyboard, XKeysymToKeycode(u, sym), press, nullptr, 0, CurrentTime);
    XSync(u, False);
  }

  test::Xvfb server;
  test::DisplayVariable display{server.display()};
  XDevice* second_keyboard = nullptr;
  std::shared_ptr<OwnKeyEvents> own = std::make_shared<OwnKeyEvents>();
  std::shared_ptr<PasteKeys> paste = linux::make_paste_keys(own);
  test::OtherClient user;
};

}  // namespace

TEST_F(OwnKeyEventsOnX11, TheKeyMonitorReportsTheUsersKeysAndNotThePastes) {
  auto monitor = linux::make_key_monitor(own);
  test::Recorder keys;
  std::mutex mutex;
  std::vector<RawKeyEvent> reported;
  ASSERT_TRUE(monitor->add_listener([&](const RawKeyEvent& e) {
    {
      std::lock_guard lock(mutex);
      reported.push_back(e);
    }
    keys.add(key_name(e.key) + (e.pressed ? " down" : " up"));
  }));

  // Right Ctrl held, as for a dictation, while a paste releases it and types Ctrl+V; then the user
  // lets go of it, and another key follows.
  user.keys({XK_Control_R}, true);
  ASSERT_EQ(keys.wait_for(1), (Strings{"RightCtrl down"}));
  ASSERT_TRUE(paste->send_paste(PasteChord::ControlV));
  user.keys({XK_Control_R}, false);
  user.tap({}, XK_k);
  ASSERT_EQ(keys.wait_for(4), (Strings{"RightCtrl down", "RightCtrl up", "K down", "K up"}));

  // The dictation Right Ctrl held ends when the user lets go of it, and only then.
  test::TestApp app;
  auto state = std::make_shared<hotkey::HotkeyState>();
  state->use_platform(std::make_shared<sim::SimGlobalShortcutService>(), std::make_shared<sim::SimKeyMonitor>());
  ASSERT_TRUE(hotkey::set_recording_trigger(app, *state, "right_control", ""));
  hotkey::ModifierListenerState listener;
  std::lock_guard lock(mutex);
  for (const auto& e : reported) {
    hotkey::handle_raw_key_event(app, *state->bindings(), listener, e);
    if (e.key == keyboard::kRightControl && !e.pressed) app.emit("(Right Ctrl let go)", nullptr);
  }
  Strings dictation;
  for (const auto& e : app.emitted())
    if (e.event != "recording-modifier-capture") dictation.push_back(e.event);
  EXPECT_EQ(dictation, (Strings{"recording-toggle-requested", "recording-released", "(Right Ctrl let go)"}));
}

// Right Ctrl held on the keyboard, as for a dictation, is let go only by the user: whatever the XTest
// device does with that key meanwhile (another program's keys, or the paste's held back while another
// program's grab holds the keyboard frozen, past the paste's end and past the readers' round trips
// after it) neither ends nor restarts the hold, and the paste's Ctrl+V is no chord of the user's.
TEST_F(OwnKeyEventsOnX11, AKeyHeldOnTheKeyboardIsLetGoOnlyByTheUser) {
  auto monitor = linux::make_key_monitor(own);
  test::Recorder keys;
  ASSERT_TRUE(monitor->add_listener([&](const RawKeyEvent& e) { keys.add(key_name(e.key) + (e.pressed ? " down" : " up")); }));
  // Another program whose F12 grab freezes the keyboard until it lets it go.
  std::unique_ptr<Display, linux::DisplayCloser> freezer{XOpenDisplay(nullptr)};
  ASSERT_TRUE(freezer);
  Display* f = freezer.get();
  XGrabKey(f, XKeysymToKeycode(f, XK_F12), AnyModifier, DefaultRootWindow(f), False, GrabModeAsync, GrabModeSync);
  XSync(f, False);
  // Once a key of the second keyboard is read here, so is everything the server sent before it.
  ASSERT_NO_FATAL_FAILURE(add_second_keyboard());

  const struct {
    std::string name;
    std::function<void()> send;
    Strings reported;  // between the user's press of Right Ctrl and its release
  } rows[] = {
      {"another program lets go of it", [&] { user.synthetic_keys({XK_Control_R}, false); }, {}},
      {"another program taps it", [&] { user.synthetic_tap(XK_Control_R); }, {}},
      {"our paste behind another program's frozen keyboard",
       [&] {
         const std::size_t before = keys.entries().size();
         user.keys({XK_F12}, true);
         XEvent press;
         XMaskEvent(f, KeyPressMask, &press);
         // The paste's keys wait in the server now, past the paste's end.
         ASSERT_TRUE(paste->send_paste(PasteChord::ControlV));
         tap_on_the_second_keyboard(XK_k);
         ASSERT_EQ(keys.wait_for(before + 3).back(), "K up");
         XAllowEvents(f, AsyncKeyboard, CurrentTime);
         XSync(f, False);
         user.keys({XK_F12}, false);
       },
       {"F12 down", "K down", "K up", "F12 up"}},
  };
  Strings expected;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    user.keys({XK_Control_R}, true);
    expected.push_back("RightCtrl down");
    ASSERT_EQ(keys.wait_for(expected.size()), expected);
    row.send();
    expected.insert(expected.end(), row.reported.begin(), row.reported.end());
    user.keys({XK_Control_R}, false);
    user.tap({}, XK_k);
    expected.insert(expected.end(), {"RightCtrl up", "K down", "K up"});
    // Up to the user's K: nothing more came before it.
    ASSERT_EQ(keys.wait_for(expected.size()), expected);
  }
}

// Ctrl+Shift+Space held, so the keyboard is frozen at each of its keys, and a second keyboard (of a
// second master device, which nothing freezes) types meanwhile: its keys say nothing of the first
// keyboard's grab. A paste that closes meanwhile waits behind that grab, and its close is told to
// the readers only once the user lets go of the shortcut.
TEST_F(OwnKeyEventsOnX11, AnotherKeyboardsKeysDuringAHoldEndNothingOfItsGrab) {
  auto service = linux::make_global_shortcut_service(own);
  ASSERT_TRUE(service);
  test::Recorder events;
  ASSERT_TRUE((*service)->register_accelerator("Ctrl+Shift+Space"));
  (*service)->set_event_handler(
      [&](const Hotkey&, ShortcutState s) { events.add(s == ShortcutState::Pressed ? "pressed" : "released"); });
  std::atomic<int> told{0};
  const std::size_t reader = own->add_reader([&](std::size_t, std::uint64_t) { ++told; });
  ASSERT_NO_FATAL_FAILURE(add_second_keyboard());

  user.keys({XK_Control_L, XK_Shift_L, XK_space}, true);
  ASSERT_EQ(events.wait_for(1), (Strings{"pressed"}));
  (*service)->settle();  // the press answered: the keyboard is frozen at each key from now on
  own->close_span();
  tap_on_the_second_keyboard(XK_k);
  (*service)->settle();
  EXPECT_EQ(told.load(), 0) << "another keyboard's key ended the hold's freeze";
  user.keys({XK_space, XK_Shift_L, XK_Control_L}, false);
  ASSERT_EQ(events.wait_for(2), (Strings{"pressed", "released"}));
  (*service)->settle();
  EXPECT_EQ(told.load(), 1);
  own->remove_reader(reader);
}

// Ctrl+Shift+Space held on the keyboard while synthetic keys come from the XTest device: the master
// keyboard switches its source device for them and back, which is announced as a new keyboard, yet
// nothing of the keyboard moved. The hold, its grabs and its one release survive that.
TEST_F(OwnKeyEventsOnX11, AShortcutHeldOnTheKeyboardLivesThroughSyntheticKeysUntilItsRelease) {
  auto service = linux::make_global_shortcut_service(own);
  ASSERT_TRUE(service);
  FocusedWindow target;
  test::Recorder events;
  ASSERT_TRUE((*service)->register_accelerator("Ctrl+Shift+Space"));
  (*service)->set_event_handler(
      [&](const Hotkey&, ShortcutState s) { events.add(s == ShortcutState::Pressed ? "pressed" : "released"); });
  const ::KeyCode space = XKeysymToKeycode(user.display.get(), XK_space);

  const struct {
    std::string name;
    std::function<void()> send;
    Strings reaches_the_window;
    Strings after_the_release;  // up to the user's next key, M
  } rows[] = {
      // Nothing between the press and the release: the keyboard stayed taken, so the release came
      // here too.
      {"nothing", [] {}, {}, {"up Shift_L", "up Control_L", "down m", "up m"}},
      // The paste let go of the modifiers for the whole keyboard: the user's own release of them
      // changes nothing then.
      {"our paste", [&] { ASSERT_TRUE(paste->send_paste(PasteChord::ControlV)); },
       {"up Shift_L", "up Control_L", "down Control_L", "down v with Ctrl", "up v", "up Control_L"},
       {"up space", "down m", "up m"}},
      {"another program's key", [&] { user.synthetic_tap(XK_k); },
       {"down k with Ctrl", "up k"}, {"up space", "up Shift_L", "up Control_L", "down m", "up m"}},
  };
  std::size_t expected = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    user.keys({XK_Control_L, XK_Shift_L, XK_space}, true);
    ASSERT_EQ(events.wait_for(++expected).size(), expected);
    // The shortcut's own press stays with this program; the held modifiers reached the window first.
    ASSERT_EQ(target.next_keys(2), (Strings{"down Control_L", "down Shift_L with Ctrl"}));
    // The key repeating (a press of a key that is down) stays here.
    for (int repeat = 0; repeat < 3; ++repeat) user.key_code(space, true);

    row.send();
    EXPECT_EQ(target.next_keys(row.reaches_the_window.size()), row.reaches_the_window);
    // Still held: the key stays here with fewer modifiers too, as the paste or the user lets go of them
    // first, so that its repeats reach nobody else. (After another device's keys this server drops a
    // press of the held key instead of repeating it: the grabs are what can be checked then.)
    EXPECT_FALSE(user.can_grab(XK_space, 0));
    EXPECT_FALSE(user.can_grab(XK_space, ControlMask));
    user.key_code(space, true);
    user.keys({XK_space, XK_Shift_L, XK_Control_L}, false);
    ASSERT_EQ(events.wait_for(++expected).size(), expected);
    // None of the repeats reached the window. After keys from another device the release does: the
    // keyboard grab the press began was handed back for them to reach the focus, and X grabs a key's
    // press, never its release.
    user.tap({}, XK_m);
    EXPECT_EQ(target.keys_until("up m"), row.after_the_release);
  }
  // One press and one release per hold, and the release is the user's.
  EXPECT_EQ(events.wait_for(6), (Strings{"pressed", "released", "pressed", "released", "pressed", "released"}));
  // Once it is released, only the shortcut itself is taken.
  EXPECT_TRUE(user.can_grab(XK_space, 0));
  EXPECT_TRUE(user.can_grab(XK_space, ShiftMask));
  EXPECT_FALSE(user.can_grab(XK_space, ControlMask | ShiftMask));
  (*service)->shutdown();
}

// A layout change that moves the shortcut's key during its hold moves the shortcut for the next
// press at once, while the hold goes on where the user's key is: that key code's repeats stay here,
// and its own release ends the hold, once.
TEST_F(OwnKeyEventsOnX11, AShortcutWhoseKeyMovesDuringItsHoldIsHeldToThatKeysRelease) {
  auto service = linux::make_global_shortcut_service(own);
  ASSERT_TRUE(service);
  FocusedWindow target;
  test::Recorder events;
  ASSERT_TRUE((*service)->register_accelerator("Ctrl+Shift+Space"));
  (*service)->set_event_handler(
      [&](const Hotkey&, ShortcutState s) { events.add(s == ShortcutState::Pressed ? "pressed" : "released"); });
  Display* d = user.display.get();
  const ::KeyCode old_space = XKeysymToKeycode(d, XK_space);
  int min_code = 0, max_code = 0;
  XDisplayKeycodes(d, &min_code, &max_code);
  ::KeyCode free_code = 0;
  for (int code = max_code; code >= min_code && !free_code; --code)
    if (XkbKeycodeToKeysym(d, static_cast<::KeyCode>(code), 0, 0) == NoSymbol) free_code = static_cast<::KeyCode>(code);
  ASSERT_NE(free_code, 0);

  user.keys({XK_Control_L, XK_Shift_L, XK_space}, true);
  ASSERT_EQ(events.wait_for(1), (Strings{"pressed"}));
  KeySym space = XK_space, nothing = NoSymbol;
  XChangeKeyboardMapping(d, free_code, 1, &space, 1);
  XChangeKeyboardMapping(d, old_space, 1, &nothing, 1);
  XSync(d, False);
  (*service)->settle();
  EXPECT_EQ(events.entries(), (Strings{"pressed"})) << "the hold ended while its key was down";
  user.key_code(old_space, true);  // its repeat
  user.key_code(old_space, false);
  XSync(d, False);
  EXPECT_EQ(events.wait_for(2), (Strings{"pressed", "released"}));
  user.keys({XK_Shift_L, XK_Control_L}, false);
  // On its new key code the shortcut is pressed and released as before.
  user.keys({XK_Control_L, XK_Shift_L}, true);
  user.key_code(free_code, true);
  user.key_code(free_code, false);
  user.keys({XK_Shift_L, XK_Control_L}, false);
  EXPECT_EQ(events.wait_for(4), (Strings{"pressed", "released", "pressed", "released"}));
  // The focused window got the modifiers and nothing of either key code.
  user.tap({}, XK_m);
  EXPECT_EQ(target.keys_until("up m"),
            (Strings{"down Control_L", "down Shift_L with Ctrl", "up Shift_L", "up Control_L", "down Control_L",
                     "down Shift_L with Ctrl", "up Shift_L", "up Control_L", "down m", "up m"}));
  EXPECT_FALSE(user.can_grab_code(free_code, ControlMask | ShiftMask));
  EXPECT_TRUE(user.can_grab_code(old_space, ControlMask | ShiftMask)) << "the old key code stayed taken";
  EXPECT_TRUE(user.can_grab_code(old_space, 0)) << "the old key code's hold states stayed taken";
  (*service)->shutdown();
}

// Escape, taken for a recording, stays taken whatever comes between: keyboard notices (the paste's
// and another program's synthetic keys, a layout change of another key) and a shortcut on Escape's
// own key held while Escape is registered. Its presses come here, once per hold, and none of them
// reaches the focused window.
TEST_F(OwnKeyEventsOnX11, EscapeStaysTakenThroughKeyboardNoticesAndHoldsOnItsKey) {
  auto made = linux::make_global_shortcut_service(own);
  ASSERT_TRUE(made);
  auto& service = **made;
  FocusedWindow target;
  test::Recorder events;
  service.set_event_handler([&](const Hotkey& h, ShortcutState s) {
    events.add(format_hotkey(h) + (s == ShortcutState::Pressed ? " pressed" : " released"));
  });
  const Hotkey escape{0, keyboard::kEscape};
  ASSERT_TRUE(service.register_accelerator("Shift+Escape"));
  Display* d = user.display.get();
  const ::KeyCode escape_code = XKeysymToKeycode(d, XK_Escape);
  int min_code = 0, max_code = 0;
  XDisplayKeycodes(d, &min_code, &max_code);

  const struct {
    std::string name;
    std::function<void()> before;  // with Escape registered, unless it registers Escape itself
    Strings delivered;             // then Escape is tapped
  } rows[] = {
      {"after our paste", [&] { ASSERT_TRUE(paste->send_paste(PasteChord::ControlV)); }, {}},
      {"after another program's key", [&] { user.synthetic_tap(XK_k); }, {}},
      {"after another key's layout change",
       [&] {
         KeySym sym = XK_F20;
         XChangeKeyboardMapping(d, max_code, 1, &sym, 1);
         XSync(d, False);
       },
       {}},
      // Held, with another program's key in between, and repeating: still one press.
      {"held through another program's key",
       [&] {
         user.keys({XK_Escape}, true);
         user.synthetic_tap(XK_k);
         user.key_code(escape_code, true);
         user.key_code(escape_code, true);
         user.keys({XK_Escape}, false);
       },
       {"Escape pressed", "Escape released"}},
      // The recording starts while the shortcut that started it, on Escape's key, is still held.
      {"registered while Shift+Escape is held",
       [&] {
         ASSERT_TRUE(service.unregister_hotkey(escape));
         user.keys({XK_Shift_L, XK_Escape}, true);
         ASSERT_TRUE(service.register_hotkey(escape));
         user.keys({XK_Escape, XK_Shift_L}, false);
       },
       {"Shift+Escape pressed", "Shift+Escape released"}},
  };
  ASSERT_TRUE(service.register_hotkey(escape));
  std::size_t count = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    row.before();
    user.tap({}, XK_Escape);
    Strings expected = events.entries();
    expected.resize(count);
    expected.insert(expected.end(), row.delivered.begin(), row.delivered.end());
    expected.insert(expected.end(), {"Escape pressed", "Escape released"});
    count = expected.size();
    EXPECT_EQ(events.wait_for(count), expected);
    EXPECT_FALSE(user.can_grab(XK_Escape, 0));
    user.tap({}, XK_m);
    // Its releases do reach the window, as any held shortcut's (above).
    for (const auto& key : target.keys_until("up m")) EXPECT_EQ(key.find("down Escape"), std::string::npos) << key;
  }
  // The recording ends while Shift+Escape is still held: once it is let go, nothing of Escape stays
  // taken from other programs.
  user.keys({XK_Shift_L, XK_Escape}, true);
  ASSERT_TRUE(service.unregister_hotkey(escape));
  user.keys({XK_Escape, XK_Shift_L}, false);
  count += 2;
  ASSERT_EQ(events.wait_for(count).size(), count);
  EXPECT_EQ(events.entries().back(), "Shift+Escape released");
  EXPECT_TRUE(user.can_grab(XK_Escape, 0));
  EXPECT_FALSE(user.can_grab(XK_Escape, ShiftMask));
  service.shutdown();
}

// rxvt's paste changes the focus of the window in front before its keys, as that window's own
// program alone sees it: a window manager watching the window hears nothing. xterm's is the keys.
TEST_F(OwnKeyEventsOnX11, RxvtsPasteChangesTheFocusForTheWindowsOwnProgramAloneBeforeItsKeys) {
  FocusedWindow target(true);
  std::unique_ptr<Display, linux::DisplayCloser> onlooker{XOpenDisplay(nullptr)};
  XSelectInput(onlooker.get(), target.window(), FocusChangeMask);
  XSync(onlooker.get(), False);
  const Strings keys{"down Shift_L", "down Insert", "up Insert", "up Shift_L"};

  ASSERT_TRUE(paste->send_paste(PasteChord::ShiftInsert));
  EXPECT_EQ(target.keys_until("up Shift_L"), keys);

  ASSERT_TRUE(paste->send_paste(PasteChord::FocusChangeShiftInsert));
  Strings refocused{"focus out", "focus in"};
  refocused.insert(refocused.end(), keys.begin(), keys.end());
  EXPECT_EQ(target.keys_until("up Shift_L"), refocused);
  // Whatever was sent to the onlooker came before the keys the target has read.
  XSync(onlooker.get(), False);
  EXPECT_EQ(XPending(onlooker.get()), 0);
}
