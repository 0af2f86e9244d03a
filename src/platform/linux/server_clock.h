#pragma once
// The X server stamps every input event with the time of its own clock, in milliseconds that wrap
// at 32 bits. This puts those stamps on the process's steady clock, so an event read late (a busy
// machine, a frozen keyboard) still tells when the user's key went down.
#include <X11/Xlib.h>

#include <chrono>

namespace app_lib::platform::linux {

class ServerClock {
 public:
  using Local = std::chrono::steady_clock::time_point;

  // Reads the server's time with a few round trips on the display, and keeps the closest.
  static ServerClock measure(Display* display);
  // From a server time and the local times just before and after the round trip that read it.
  ServerClock(Time server, Local before, Local after);

  // When an event stamped `time` happened, for an event read just now: never later than now (an
  // event cannot come before it happened), which also corrects the reading.
  Local when(Time time, Local now = std::chrono::steady_clock::now());
  // How far the reading may be off: half its round trip, and the stamps' millisecond.
  Local::duration uncertainty() const { return uncertainty_; }

 private:
  Time base_server_;
  Local base_local_;
  Local::duration uncertainty_;
};

}  // namespace app_lib::platform::linux
