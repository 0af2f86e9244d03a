#pragma once
// An Xlib connection of our own, closed when dropped. Each user keeps its own connection and uses
// it from one thread at a time (guarded by `mutex`).
#include <X11/Xlib.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace app_lib::platform::linux {

struct DisplayCloser {
  void operator()(Display* display) const {
    if (display) XCloseDisplay(display);
  }
};

class X11Connection {
 public:
  // Opens $DISPLAY lazily on first use and again after a failure.
  Display* get();
  std::mutex mutex;

 private:
  std::unique_ptr<Display, DisplayCloser> display_;
};

// A window property as the server holds it: its type, item size in bits, item count and bytes.
struct PropertyValue {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  std::vector<unsigned char> data;
};
// Reads up to max_length 32-bit units of the property; none when it is missing.
std::optional<PropertyValue> read_property(Display* display, Window window, const char* property, Atom type,
                                           long max_length);

// Property helpers; all answer none when the property is missing or of another shape.
std::optional<std::vector<unsigned long>> read_cardinals(Display* display, Window window, const char* property,
                                                         Atom type);
std::optional<std::string> read_string(Display* display, Window window, const char* property);

// Makes X protocol errors (a window that vanished) non-fatal for the rest of the process.
void install_quiet_error_handler();

}  // namespace app_lib::platform::linux
