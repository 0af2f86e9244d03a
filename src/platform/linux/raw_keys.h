#pragma once
// XInput 2 raw key events on one connection. Selected on the root window they reach the client
// whatever window has the focus and whoever grabs the keyboard, each carrying the X key code.
#include <X11/Xlib.h>

#include <map>
#include <optional>

namespace app_lib::platform::linux {

struct RawKey {
  unsigned int code = 0;  // the X key code
  bool pressed = false;   // false: released
  int source = 0;         // the input device it came from (a keyboard, or XTest's)
  int keyboard = 0;       // the master keyboard it went through
  Time time = 0;          // the server's stamp
};

// Which input devices are XTest's, the one every program's synthetic keys come from (the paste's
// too): the server marks them with a device property. Each device is asked once, until the devices
// change (a number may then belong to another device).
class SyntheticSources {
 public:
  bool contains(Display* display, int device);
  void forget() { known_.clear(); }

 private:
  std::map<int, bool> known_;
};

// The master keyboard this connection's core key events and grabs belong to (the one paired with
// its client pointer); 0 when the server cannot say.
int core_keyboard(Display* display);

class RawKeyEvents {
 public:
  // Asks for the raw presses and releases (those chosen) on the display's root window, and for the
  // notices of input devices coming and going; none when the server has no XInput 2.
  static std::optional<RawKeyEvents> select(Display* display, bool presses, bool releases);
  // The raw key event in `event`, when it is one.
  std::optional<RawKey> read(Display* display, XEvent& event) const;
  // Whether `event` says input devices came, went or were attached elsewhere.
  bool devices_changed(const XEvent& event) const;

 private:
  explicit RawKeyEvents(int opcode) : opcode_(opcode) {}
  int opcode_;
};

}  // namespace app_lib::platform::linux
