#pragma once
// What the tests do on a display server of their own (xvfb.h): another client that holds grabs and
// types through XTest, and a record of what the backends' threads report.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/x11_connection.h"
#include "platform/linux/x11_error_trap.h"
// After the program's headers: Xlib defines None.
#include <X11/Xlib.h>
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

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> entries_;
};

// Another client of the same server: holds grabs and types through XTest, as the user's keys
// arrive in the end-to-end tests.
struct OtherClient {
  std::unique_ptr<Display, platform::linux::DisplayCloser> display{XOpenDisplay(nullptr)};

  void hold(KeySym sym, unsigned int modifiers) {
    XGrabKey(display.get(), XKeysymToKeycode(display.get(), sym), modifiers, DefaultRootWindow(display.get()), False,
             GrabModeAsync, GrabModeAsync);
    XSync(display.get(), False);
  }
  // Whether this client could grab the key now (nobody else holds it), leaving it free again.
  bool can_grab(KeySym sym, unsigned int modifiers) {
    Display* d = display.get();
    const KeyCode code = XKeysymToKeycode(d, sym);
    platform::linux::X11ErrorTrap trap(d);
    XGrabKey(d, code, modifiers, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync);
    const bool free = trap.sync() == 0;
    XUngrabKey(d, code, modifiers, DefaultRootWindow(d));
    trap.sync();
    return free;
  }
  // Each key pressed (or released) in turn.
  void keys(const std::vector<KeySym>& syms, bool press) {
    Display* d = display.get();
    for (auto sym : syms) XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), press ? True : False, CurrentTime);
    XSync(d, False);
  }
  void tap(std::vector<KeySym> held, KeySym key) {
    held.push_back(key);
    keys(held, true);
    keys({held.rbegin(), held.rend()}, false);
  }
};

}  // namespace app_lib::test
