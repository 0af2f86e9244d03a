#pragma once
// What the tests do on a display server of their own (xvfb.h): another client that holds grabs,
// types the user's keys on the server's own keyboard device and another program's through XTest, a
// window that has the focus, and a record of what the backends' threads report.
#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/x11_connection.h"
#include "platform/linux/x11_error_trap.h"
// After the program's headers: Xlib defines None.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XTest.h>

namespace app_lib::test {

// Events from the backends' own threads, awaited by the test.
class Recorder {
 public:
  void add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
    changed_.notify_all();
  }
  // The entries once there are `count` of them (a generous guard against a backend that never
  // delivers; a healthy one answers at once).
  std::vector<std::string> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return entries_.size() >= count; });
    return entries_;
  }
  std::vector<std::string> entries() {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> entries_;
};

// The display server's own keyboard ("Xvfb keyboard"), opened on `display`: its keys reach the
// server as a person's do, from another device than XTest's, so the master keyboard switches its
// source between the two as on a desktop. Null when the server has none.
inline XDevice* open_keyboard_device(Display* display, std::string_view name = "Xvfb keyboard") {
  int count = 0;
  XDeviceInfo* devices = XListInputDevices(display, &count);
  XDevice* opened = nullptr;
  for (int i = 0; i < count && !opened; ++i)
    if (devices[i].use == IsXExtensionKeyboard && devices[i].name && name == devices[i].name)
      opened = XOpenDevice(display, devices[i].id);
  if (devices) XFreeDeviceList(devices);
  return opened;
}

// Another client of the same server: holds grabs, types the user's keys on the keyboard device, and
// another program's synthetic keys through XTest.
struct OtherClient {
  std::unique_ptr<Display, platform::linux::DisplayCloser> display{XOpenDisplay(nullptr)};
  XDevice* keyboard = display ? open_keyboard_device(display.get()) : nullptr;

  OtherClient() = default;
  OtherClient(const OtherClient&) = delete;
  OtherClient& operator=(const OtherClient&) = delete;
  ~OtherClient() {
    if (keyboard) XCloseDevice(display.get(), keyboard);
  }
  // Whether it could open the display and its keyboard device.
  bool ready() const { return display && keyboard; }

  void hold(KeySym sym, unsigned int modifiers) {
    XGrabKey(display.get(), XKeysymToKeycode(display.get(), sym), modifiers, DefaultRootWindow(display.get()), False,
             GrabModeAsync, GrabModeAsync);
    XSync(display.get(), False);
  }
  // Whether this client could grab the key now (nobody else holds it), leaving it free again.
  bool can_grab(KeySym sym, unsigned int modifiers) { return can_grab_code(XKeysymToKeycode(display.get(), sym), modifiers); }
  bool can_grab_code(KeyCode code, unsigned int modifiers) {
    Display* d = display.get();
    platform::linux::X11ErrorTrap trap(d);
    XGrabKey(d, code, modifiers, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync);
    const bool free = trap.sync() == 0;
    XUngrabKey(d, code, modifiers, DefaultRootWindow(d));
    trap.sync();
    return free;
  }
  // The user's keys: each pressed (or released) in turn on the keyboard device. A press of a key
  // already down is its auto-repeat.
  void keys(const std::vector<KeySym>& syms, bool press) {
    Display* d = display.get();
    for (auto sym : syms) key_code(XKeysymToKeycode(d, sym), press);
    XSync(d, False);
  }
  void key_code(KeyCode code, bool press) {
    XTestFakeDeviceKeyEvent(display.get(), keyboard, code, press ? True : False, nullptr, 0, CurrentTime);
  }
  void tap(std::vector<KeySym> held, KeySym key) {
    held.push_back(key);
    keys(held, true);
    keys({held.rbegin(), held.rend()}, false);
  }
  // Makes the server repeat the keyboard's keys only when start_repeat() asks, once each time: no
  // key repeats by itself, and the key start_repeat() names repeats a millisecond later. A new
  // layout brings the defaults back: called again after one.
  void repeat_only_when_asked() {
    Display* d = display.get();
    XAutoRepeatOn(d);
    for (int code = 8; code < 256; ++code) set_repeats(static_cast<KeyCode>(code), false);
    XkbSetAutoRepeatRate(d, XkbUseCoreKbd, 1, 65000);
    XSync(d, False);
  }
  // One repeat of a key held on the keyboard device: not a modifier, and not the key that repeated
  // last while it stays down (the server would take that press for its own repeating). The press
  // that asks for it is dropped, as a press of a key that is down; the master keyboard repeats the
  // key once it has taken that press, which waits while a grab holds the keyboard frozen. Once the
  // repeat has come, end_repeat().
  void start_repeat(KeyCode code) {
    set_repeats(code, true);
    key_code(code, true);
    XSync(display.get(), False);
  }
  void end_repeat(KeyCode code) {
    set_repeats(code, false);
    XSync(display.get(), False);
  }
  void set_repeats(KeyCode code, bool on) {
    XKeyboardControl control{};
    control.key = code;
    control.auto_repeat_mode = on ? AutoRepeatModeOn : AutoRepeatModeOff;
    XChangeKeyboardControl(display.get(), KBKey | KBAutoRepeatMode, &control);
  }

  // Another program's keys, through XTest (the device the paste types on).
  void synthetic_keys(const std::vector<KeySym>& syms, bool press) {
    Display* d = display.get();
    for (auto sym : syms) XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), press ? True : False, CurrentTime);
    XSync(d, False);
  }
  void synthetic_tap(KeySym key) {
    synthetic_keys({key}, true);
    synthetic_keys({key}, false);
  }
};

// A window of its own that has the keyboard focus, and the key events it gets (and, when asked for,
// its focus events after the focus it got here).
class FocusedWindow {
 public:
  explicit FocusedWindow(bool focus_events = false) {
    Display* d = display_.get();
    window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 100, 100, 0, 0, 0);
    XSelectInput(d, window_, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    // A repeat is a press alone, as toolkits ask for it.
    XkbSetDetectableAutoRepeat(d, True, nullptr);
    XMapWindow(d, window_);
    for (XEvent e; XWindowEvent(d, window_, StructureNotifyMask, &e), e.type != MapNotify;) {
    }
    XSetInputFocus(d, window_, RevertToParent, CurrentTime);
    XSync(d, False);
    if (focus_events) {
      XSelectInput(d, window_, KeyPressMask | KeyReleaseMask | FocusChangeMask);
      XSync(d, False);
    }
  }

  Window window() const { return window_; }

  struct Key {
    bool pressed = false;
    unsigned int code = 0;   // the X key code
    unsigned int state = 0;  // the modifier state it came with
  };
  // The first event `read` makes something of, the others passed over; none when none comes within a
  // generous guard (an event that reaches the window does so at once).
  template <typename Read>
  auto next_event(Read read) -> decltype(read(std::declval<const XEvent&>())) {
    Display* d = display_.get();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        if (auto got = read(e)) return got;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd fd{ConnectionNumber(d), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(left.count()));
    }
  }

  // The next key event as it came, whatever the layout calls its key; none when none comes.
  std::optional<Key> next_key_event() {
    return next_event([](const XEvent& e) -> std::optional<Key> {
      if (e.type != KeyPress && e.type != KeyRelease) return std::nullopt;
      return Key{e.type == KeyPress, e.xkey.keycode, e.xkey.state};
    });
  }

  // The next key event, as "down Control_L" or "down v with Ctrl", or focus event ("focus out");
  // empty when none comes.
  std::string next_key() {
    Display* d = display_.get();
    return next_event([d](const XEvent& e) -> std::optional<std::string> {
             if (e.type == FocusIn || e.type == FocusOut) return e.type == FocusIn ? "focus in" : "focus out";
             if (e.type != KeyPress && e.type != KeyRelease) return std::nullopt;
             const char* name = XKeysymToString(XkbKeycodeToKeysym(d, static_cast<KeyCode>(e.xkey.keycode), 0, 0));
             return std::string(e.type == KeyPress ? "down " : "up ") + (name ? name : "?") +
                    (e.type == KeyPress && (e.xkey.state & ControlMask) ? " with Ctrl" : "");
           })
        .value_or("");
  }

  // The key events up to and with `last`, or those that came before none did.
  std::vector<std::string> keys_until(const std::string& last) {
    std::vector<std::string> keys;
    while (keys.empty() || keys.back() != last) {
      auto key = next_key();
      if (key.empty()) break;
      keys.push_back(std::move(key));
    }
    return keys;
  }

  // The next `count` key events, or those that came before one did not.
  std::vector<std::string> next_keys(std::size_t count) {
    std::vector<std::string> keys;
    while (keys.size() < count) {
      auto key = next_key();
      if (key.empty()) break;
      keys.push_back(std::move(key));
    }
    return keys;
  }

 private:
  std::unique_ptr<Display, platform::linux::DisplayCloser> display_{XOpenDisplay(nullptr)};
  Window window_ = 0;
};

}  // namespace app_lib::test
