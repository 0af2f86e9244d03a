/*
 * Opens an X display on first use and reads window properties from it as numbers or as text. Both
 * readers look the property's name up, fetch a bounded piece, check its format, copy it out and
 * free Xlib's buffer.
 */
#include "platform/linux/paste_x11.h"

#include <X11/Xatom.h>

namespace app_lib::platform::linux {

namespace {
int quiet_error_handler(Display*, XErrorEvent*) { return 0; }
}  // namespace

void install_quiet_error_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    // GDK installs its own handler for its display; ours only applies when none is set yet.
    auto previous = XSetErrorHandler(quiet_error_handler);
    if (previous) XSetErrorHandler(previous);
  });
}

// Takes no lock itself; the paste code holds the connection's `mutex` around it. A failed open
// leaves `display_` null, so the next call tries again.
Display* X11Connection::get() {
  if (!display_) {
    install_quiet_error_handler();
    display_.reset(XOpenDisplay(nullptr));
  }
  return display_.get();
}

std::optional<std::vector<unsigned long>> read_cardinals(Display* display, Window window, const char* property,
                                                         Atom type) {
  // With `True` the name is only looked up: if no client ever created the atom, no window can have
  // the property.
  Atom atom = XInternAtom(display, property, True);
  if (atom == None) return std::nullopt;
  Atom actual_type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, atom, 0, 1024, False, type, &actual_type, &format, &count, &remaining,
                         &data) != Success) {
    return std::nullopt;
  }
  std::optional<std::vector<unsigned long>> result;
  // An existing but empty property of the right type gives an empty vector, while a missing one or
  // another type gives nullopt.
  if (data && actual_type == type && format == 32) {
    auto* values = reinterpret_cast<unsigned long*>(data);  // Xlib hands 32-bit items as longs
    result.emplace(values, values + count);
  }
  if (data) XFree(data);
  return result;
}

std::optional<std::string> read_string(Display* display, Window window, const char* property) {
  Atom atom = XInternAtom(display, property, True);
  if (atom == None) return std::nullopt;
  Atom actual_type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  // The length counts 32-bit units, so at most 16384 bytes are read and the rest is dropped.
  if (XGetWindowProperty(display, window, atom, 0, 4096, False, AnyPropertyType, &actual_type, &format, &count,
                         &remaining, &data) != Success) {
    return std::nullopt;
  }
  std::optional<std::string> result;
  // Built with the count, not up to the first NUL, so a list of NUL-separated strings stays whole.
  if (data && format == 8) result.emplace(reinterpret_cast<char*>(data), count);
  if (data) XFree(data);
  return result;
}

}  // namespace app_lib::platform::linux
