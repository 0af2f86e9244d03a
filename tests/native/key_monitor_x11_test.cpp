// The X key monitor and the event thread under it, on an Xvfb server of the test's own with keys
// typed on its own keyboard device: every key event is reported when it arrives, a release reads as the key its
// press was, and a thread stopped from its own handler keeps what its loop uses until the loop ends.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "hotkey/commands.h"
#include "hotkey/modifier_listener.h"
#include "platform/linux/key_monitor_xi2.h"
#include "platform/linux/x11_connection.h"
#include "platform/linux/x11_event_thread.h"
#include "platform/sim/global_shortcut_sim.h"
#include "platform/sim/key_monitor_sim.h"
#include "test_app.h"
#include "x11_test_client.h"
#include "xvfb.h"
// After the program's headers: Xlib defines None.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace app_lib;
using namespace app_lib::platform;
namespace kb = app_lib::platform::keyboard;
using Strings = std::vector<std::string>;

namespace {

// A failure detector, not a speed check: a healthy monitor answers at once, a stuck event never.
constexpr auto kBound = std::chrono::seconds(20);

std::string key_name(const RawKeyEvent& e) {
  std::string name = "key " + std::to_string(e.key);
  for (const auto& key : hotkey::modifier_keys())
    if (key.key_code == e.key) name = std::string(key.code);
  if (e.key == kb::kK) name = "K";
  return name + (e.pressed ? " down" : " up");
}

// What the monitor reported, from its own thread.
class Reported {
 public:
  void add(const RawKeyEvent& e) {
    std::lock_guard lock(mutex_);
    events_.push_back(e);
    changed_.notify_all();
  }
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kBound, [&] { return events_.size() >= count; });
  }
  std::vector<RawKeyEvent> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RawKeyEvent> events_;
};

class X11Keys : public ::testing::Test {
 protected:
  void SetUp() override {
    if (server_.display().empty()) GTEST_SKIP() << "no Xvfb";
    display_.emplace(server_.display());
    client_.reset(XOpenDisplay(nullptr));
    ASSERT_TRUE(client_);
    keyboard_ = test::open_keyboard_device(client());
    ASSERT_TRUE(keyboard_) << "no keyboard device on the server";
  }
  void TearDown() override {
    if (keyboard_) XCloseDevice(client(), keyboard_);
  }

  // The monitor, reporting into `reported`.
  void start_monitor() {
    monitor_ = linux::make_key_monitor(nullptr);
    ASSERT_TRUE(monitor_->add_listener([this](const RawKeyEvent& e) { reported.add(e); }));
  }

  ::KeyCode code(KeySym sym) { return XKeysymToKeycode(client(), sym); }
  // The user's key, on the keyboard device.
  void send(::KeyCode key, bool press) {
    XTestFakeDeviceKeyEvent(client(), keyboard_, key, press ? True : False, nullptr, 0, CurrentTime);
  }
  Display* client() { return client_.get(); }

  Strings reported_names() {
    Strings names;
    for (const auto& e : reported.events()) names.push_back(key_name(e));
    return names;
  }

  Reported reported;

 private:
  test::Xvfb server_;
  std::optional<test::DisplayVariable> display_;
  std::unique_ptr<Display, linux::DisplayCloser> client_;
  XDevice* keyboard_ = nullptr;
  std::shared_ptr<KeyMonitor> monitor_;
};

TEST_F(X11Keys, EveryKeyEventIsReportedWhenItArrives) {
  // Each release follows its press by a few microseconds more than the last, so that some come
  // in just as the monitor is done with the press; none may wait for a key that is never sent.
  // Only one pair in several hundred lands in that moment, hence the many pairs.
  start_monitor();
  const ::KeyCode k = code(XK_k);
  for (int pair = 0; pair < 10000; ++pair) {
    send(k, true);
    XFlush(client());
    const auto release_at = std::chrono::steady_clock::now() + std::chrono::microseconds(pair % 100);
    while (std::chrono::steady_clock::now() < release_at) {
    }
    send(k, false);
    XFlush(client());
    ASSERT_TRUE(reported.wait_for(2 * (pair + 1)))
        << "pair " << pair << ": an event waits for the next key; reported " << reported.events().size();
  }
  const auto events = reported.events();
  for (std::size_t i = 0; i < events.size(); ++i)
    ASSERT_EQ(events[i], (RawKeyEvent{kb::kK, i % 2 == 0})) << i;
}

TEST_F(X11Keys, AKeyHeldWhileItsMappingChangesIsReleasedAsThePressedKey) {
  start_monitor();
  const ::KeyCode left_ctrl = code(XK_Control_L), left_alt = code(XK_Alt_L), right_ctrl = code(XK_Control_R);
  send(left_ctrl, true);
  XSync(client(), False);
  ASSERT_TRUE(reported.wait_for(1));
  // Left Ctrl and Left Alt swap places while Left Ctrl is held.
  KeySym alt = XK_Alt_L, ctrl = XK_Control_L;
  XChangeKeyboardMapping(client(), left_ctrl, 1, &alt, 1);
  XChangeKeyboardMapping(client(), left_alt, 1, &ctrl, 1);
  XSync(client(), False);
  send(left_ctrl, false);
  send(right_ctrl, true);
  send(right_ctrl, false);
  XSync(client(), False);
  ASSERT_TRUE(reported.wait_for(4));
  EXPECT_EQ(reported_names(), (Strings{"ControlLeft down", "ControlLeft up", "ControlRight down", "ControlRight up"}));

  // Nothing is left down: Right Ctrl alone starts a dictation and ends it.
  test::TestApp app;
  auto state = std::make_shared<hotkey::HotkeyState>();
  state->use_platform(std::make_shared<sim::SimGlobalShortcutService>(), std::make_shared<sim::SimKeyMonitor>());
  ASSERT_TRUE(hotkey::set_recording_trigger(app, *state, "right_control", ""));
  hotkey::ModifierListenerState listener;
  for (const auto& e : reported.events()) hotkey::handle_raw_key_event(app, *state->bindings(), listener, e);
  Strings dictation;
  for (const auto& e : app.emitted())
    if (e.event != "recording-modifier-capture") dictation.push_back(e.event);
  EXPECT_EQ(dictation, (Strings{"recording-toggle-requested", "recording-released"}));
}

// What a handler that stops its own thread saw, and when the thread let go of it.
struct StopWatch {
  std::mutex mutex;
  std::condition_variable changed;
  int handled = 0;
  bool in_handler = false;
  bool released = false;
  bool released_in_handler = false;
};

// Held by the handler alone: it goes when the thread lets go of its handlers.
struct ReleaseProbe {
  StopWatch& watch;
  ~ReleaseProbe() {
    std::lock_guard lock(watch.mutex);
    watch.released = true;
    watch.released_in_handler = watch.in_handler;
    watch.changed.notify_all();
  }
};

TEST_F(X11Keys, AThreadStoppedFromItsOwnHandlerLetsGoOnlyOnceItsLoopIsDone) {
  auto opened = linux::X11EventThread::open();
  ASSERT_TRUE(opened);
  std::unique_ptr<linux::X11EventThread> owner = std::move(*opened);
  Display* display = owner->display();
  XSelectInput(display, DefaultRootWindow(display), PropertyChangeMask);
  XSync(display, False);
  StopWatch watch;
  auto probe = std::make_shared<ReleaseProbe>(watch);
  owner->start({[&owner, &watch, probe](XEvent& event) {
                  if (event.type != PropertyNotify) return;
                  // The closure may go with the owner: only the stack is used after the reset.
                  StopWatch& w = watch;
                  {
                    std::lock_guard lock(w.mutex);
                    ++w.handled;
                    w.in_handler = true;
                  }
                  owner.reset();  // the handler drops the thread's last owner
                  std::lock_guard lock(w.mutex);
                  w.in_handler = false;
                },
                {}});
  probe.reset();
  // Two changes in one burst: the second must not reach a handler whose owner is gone.
  const Atom name = XInternAtom(client(), "KEY_MONITOR_TEST", False);
  for (const char* value : {"a", "b"})
    XChangeProperty(client(), DefaultRootWindow(client()), name, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(value), 1);
  XSync(client(), False);

  std::unique_lock lock(watch.mutex);
  ASSERT_TRUE(watch.changed.wait_for(lock, kBound, [&] { return watch.released; }))
      << "the thread never let go of its handlers";
  EXPECT_FALSE(watch.released_in_handler) << "released while the loop was still running the handler";
  EXPECT_EQ(watch.handled, 1);
}

}  // namespace
