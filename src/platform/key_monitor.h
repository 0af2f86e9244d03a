#pragma once
// Watches every key press and release of the session, whatever window has the focus, without
// taking the keys from anyone. Backends: linux (XInput 2 raw events from the root window) and
// sim (events a test hands it).
#include <functional>

#include "platform/keyboard.h"
#include "base/result.h"

namespace app_lib::platform {

struct RawKeyEvent {
  keyboard::KeyCode key = 0;  // the hotkey tables' code, or kUnnamedKeyBase + the backend's number
  bool pressed = false;       // false: released
};

class KeyMonitor {
 public:
  // Called on the monitor's own thread, in the order the keys went down and up.
  using Listener = std::function<void(const RawKeyEvent&)>;

  virtual ~KeyMonitor() = default;
  // Starts watching and adds the listener; a listener added once stays for the monitor's life.
  virtual VoidResult add_listener(Listener listener) = 0;
};

}  // namespace app_lib::platform
