// The paste's own key events: the record that tells them from the user's, and the linux backends
// on a display server of the test's own, where the user's keys arrive through XTest as the paste's
// do. Whatever the user holds, the paste reaches the focused window and no reader of the keys takes
// the paste's keys for the user's.
#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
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
#include <X11/keysym.h>

using namespace app_lib;
using namespace app_lib::platform;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

TEST(OwnKeyEvents, EachReaderTakesEachNotedEventOnceAndNothingElse) {
  OwnKeyEvents own;
  const auto t0 = OwnKeyEvents::Clock::time_point{};
  const std::size_t monitor = own.add_reader();
  const std::size_t shortcuts = own.add_reader();
  own.note(105, false, t0);  // Right Ctrl released for the paste
  own.note(37, true, t0);    // Left Ctrl down
  own.note(55, true, t0);    // V down
  own.note(55, false, t0);
  own.note(37, false, t0);

  const struct {
    std::size_t reader;
    unsigned int code;
    bool pressed;
    std::chrono::milliseconds at;
    bool own;
  } rows[] = {
      {monitor, 105, true, 1ms, false},   // a press of the key the paste released: the user's
      {monitor, 105, false, 1ms, true},
      {monitor, 105, false, 2ms, false},  // taken already: this release is the user's
      {monitor, 55, false, 2ms, true},    // out of order still matches
      {monitor, 55, true, 2ms, true},
      {monitor, 55, true, 3ms, false},
      {shortcuts, 105, false, 3ms, true},  // the other reader has its own copy
      {shortcuts, 37, true, 3ms, true},
      {monitor, 37, true, 3ms, true},
      {monitor, 38, false, 3ms, false},
      // A note the reader never met is forgotten once its time is up.
      {monitor, 37, false, OwnKeyEvents::kLifetime + 1ms, false},
      {shortcuts, 55, true, OwnKeyEvents::kLifetime, true},
  };
  for (const auto& row : rows)
    EXPECT_EQ(own.take(row.reader, row.code, row.pressed, t0 + row.at), row.own)
        << "reader " << row.reader << " code " << row.code << (row.pressed ? " down" : " up") << " at "
        << row.at.count() << "ms";

  // A reader added later knows nothing of what was noted before it.
  const std::size_t late = own.add_reader();
  EXPECT_FALSE(own.take(late, 55, false, t0 + 3ms));
  EXPECT_FALSE(own.take(7, 55, false, t0 + 3ms));
}

namespace {

// A window of its own that has the keyboard focus, and the key events it gets.
class FocusedWindow {
 public:
  FocusedWindow() {
    Display* d = display_.get();
    window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 100, 100, 0, 0, 0);
    XSelectInput(d, window_, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    XMapWindow(d, window_);
    for (XEvent e; XWindowEvent(d, window_, StructureNotifyMask, &e), e.type != MapNotify;) {
    }
    XSetInputFocus(d, window_, RevertToParent, CurrentTime);
    XSync(d, False);
  }

  // The next key event, as "down Control_L" or "down v with Ctrl"; empty when none comes (a
  // generous guard: a key that reaches the window does so at once).
  std::string next_key() {
    Display* d = display_.get();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
      while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type != KeyPress && e.type != KeyRelease) continue;
        const char* name = XKeysymToString(XkbKeycodeToKeysym(d, static_cast<KeyCode>(e.xkey.keycode), 0, 0));
        return std::string(e.type == KeyPress ? "down " : "up ") + (name ? name : "?") +
               (e.type == KeyPress && (e.xkey.state & ControlMask) ? " with Ctrl" : "");
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) return "";
      pollfd fd{ConnectionNumber(d), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(left.count()));
    }
  }

  // The next `count` key events, or those that came before one did not.
  Strings next_keys(std::size_t count) {
    Strings keys;
    while (keys.size() < count) {
      auto key = next_key();
      if (key.empty()) break;
      keys.push_back(std::move(key));
    }
    return keys;
  }

 private:
  std::unique_ptr<Display, linux::DisplayCloser> display_{XOpenDisplay(nullptr)};
  Window window_ = 0;
};

std::string key_name(keyboard::KeyCode key) {
  switch (key) {
    case keyboard::kRightControl: return "RightCtrl";
    case keyboard::kLeftControl: return "LeftCtrl";
    case keyboard::kV: return "V";
    case keyboard::kK: return "K";
    default: return std::to_string(key);
  }
}

// The paste, and the user typing, on a display server of the test's own.
class OwnKeyEventsOnX11 : public testing::Test {
 protected:
  void SetUp() override {
    if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
  }

  test::Xvfb server;
  test::DisplayVariable display{server.display()};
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

TEST_F(OwnKeyEventsOnX11, APasteWhileAShortcutIsHeldReachesTheFocusedWindow) {
  auto service = linux::make_global_shortcut_service(own);
  ASSERT_TRUE(service);
  FocusedWindow target;
  test::Recorder events;
  ASSERT_TRUE((*service)->register_accelerator("Ctrl+Shift+Space"));
  (*service)->set_event_handler(
      [&](const Hotkey&, ShortcutState s) { events.add(s == ShortcutState::Pressed ? "pressed" : "released"); });

  user.keys({XK_Control_L, XK_Shift_L, XK_space}, true);
  ASSERT_EQ(events.wait_for(1), (Strings{"pressed"}));
  // Held, the key stays here with fewer modifiers too: the user may let go of them first.
  EXPECT_FALSE(user.can_grab(XK_space, ControlMask));
  EXPECT_FALSE(user.can_grab(XK_space, 0));
  // The shortcut's own press stays with this program; the held modifiers reached the window first.
  ASSERT_EQ(target.next_keys(2), (Strings{"down Control_L", "down Shift_L with Ctrl"}));

  ASSERT_TRUE(paste->send_paste(PasteChord::ControlV));
  EXPECT_EQ(target.next_keys(6), (Strings{"up Shift_L", "up Control_L", "down Control_L", "down v with Ctrl", "up v",
                                          "up Control_L"}));

  // Let go, then pressed again: one press and one release per hold.
  user.keys({XK_space, XK_Shift_L, XK_Control_L}, false);
  user.tap({XK_Control_L, XK_Shift_L}, XK_space);
  EXPECT_EQ(events.wait_for(4), (Strings{"pressed", "released", "pressed", "released"}));
  // Once it is released, only the shortcut itself is taken.
  EXPECT_TRUE(user.can_grab(XK_space, 0));
  EXPECT_TRUE(user.can_grab(XK_space, ShiftMask));
  EXPECT_FALSE(user.can_grab(XK_space, ControlMask | ShiftMask));
  (*service)->shutdown();
}
