#pragma once
// Catches the X errors of one connection while a few requests run (XSync makes them arrive),
// handing every other connection's errors to the handler that was installed before.
#include <X11/Xlib.h>

namespace app_lib::platform::linux {

class X11ErrorTrap {
 public:
  explicit X11ErrorTrap(Display* display);
  ~X11ErrorTrap();
  X11ErrorTrap(const X11ErrorTrap&) = delete;
  X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;
  // Sends what is queued, waits for the server's answers and returns the first error code (0: none).
  int sync();

 private:
  Display* display_;
  XErrorHandler previous_;
};

}  // namespace app_lib::platform::linux
