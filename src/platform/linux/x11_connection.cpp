/*
 * Opens an X connection on first use and copies window properties out of Xlib's buffers into
 * memory the caller owns. One raw read makes the request; the two typed readers on top of it check
 * the item format and turn the bytes into numbers or text.
 */
#include "platform/linux/x11_connection.h"

#include <X11/Xatom.h>

#include <cstring>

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

// Takes no lock itself: callers hold `mutex` while they use the connection.
Display* X11Connection::get() {
  if (!display_) {
    install_quiet_error_handler();
    display_.reset(XOpenDisplay(nullptr));
  }
  return display_.get();
}

std::optional<PropertyValue> read_property(Display* display, Window window, const char* property, Atom type,
                                           long max_length) {
  // With True, a name nobody has interned gives None instead of creating an atom.
  Atom atom = XInternAtom(display, property, True);
  if (atom == None) return std::nullopt;
  PropertyValue value;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, atom, 0, max_length, False, type, &value.type, &value.format, &value.count,
                         &remaining, &data) != Success) {
    return std::nullopt;
  }
  if (!data) return std::nullopt;
  // Xlib hands 16- and 32-bit items as shorts and longs.
  const std::size_t item = value.format == 32 ? sizeof(long) : value.format == 16 ? sizeof(short) : 1;
  // On 64-bit Linux three 32-bit items take 24 bytes here, not 12.
  value.data.assign(data, data + value.count * item);
  XFree(data);
  return value;
}

std::optional<std::vector<unsigned long>> read_cardinals(Display* display, Window window, const char* property,
                                                         Atom type) {
  auto value = read_property(display, window, property, type, 1024);
  // On a type mismatch the server reports the actual type and no items, which would otherwise pass
  // for an empty list.
  if (!value || value->type != type || value->format != 32) return std::nullopt;
  std::vector<unsigned long> items(value->count);
  std::memcpy(items.data(), value->data.data(), value->count * sizeof(unsigned long));
  return items;
}

std::optional<std::string> read_string(Display* display, Window window, const char* property) {
  // Takes text of whatever type; 4096 units cut it at 16384 bytes.
  auto value = read_property(display, window, property, AnyPropertyType, 4096);
  if (!value || value->format != 8) return std::nullopt;
  return std::string(value->data.begin(), value->data.end());
}

}  // namespace app_lib::platform::linux
