#include "platform/linux/server_clock.h"

#include <X11/Xatom.h>

#include <cstdint>
#include <optional>

namespace app_lib::platform::linux {
namespace {

// A property change on a window of our own is the one request the server answers with its time.
constexpr int kSamples = 3;

}  // namespace

ServerClock ServerClock::measure(Display* display) {
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  const Window window = XCreateWindow(display, DefaultRootWindow(display), -1, -1, 1, 1, 0, 0, InputOnly,
                                      CopyFromParent, CWEventMask, &attributes);
  std::optional<ServerClock> best;
  Local::duration closest = Local::duration::max();
  for (int sample = 0; sample < kSamples; ++sample) {
    const Local before = std::chrono::steady_clock::now();
    XChangeProperty(display, window, XA_INTEGER, XA_INTEGER, 32, PropModeAppend, nullptr, 0);
    XSync(display, False);
    const Local after = std::chrono::steady_clock::now();
    XEvent event;
    if (!XCheckTypedWindowEvent(display, window, PropertyNotify, &event)) continue;
    if (after - before < closest) {
      closest = after - before;
      best = ServerClock(event.xproperty.time, before, after);
    }
  }
  // Nothing of the window may reach the connection's owner: no notice of its property going with it.
  XSelectInput(display, window, NoEventMask);
  XDestroyWindow(display, window);
  XSync(display, False);
  XEvent left;
  while (XCheckWindowEvent(display, window, PropertyChangeMask, &left)) {
  }
  // A server that never answered: a reading later than any event, so the first one read sets it.
  if (!best) {
    const Local later = std::chrono::steady_clock::now() + std::chrono::hours(24 * 30);
    return ServerClock(0, later, later);
  }
  return *best;
}

ServerClock::ServerClock(Time server, Local before, Local after)
    : base_server_(server),
      base_local_(before + (after - before) / 2),
      uncertainty_((after - before) / 2 + std::chrono::milliseconds(1)) {}

ServerClock::Local ServerClock::when(Time time, Local now) {
  // The difference of two 32-bit stamps, taken modulo 2^32: an event some days either side of the
  // reading lands right across a wrap of the server's clock.
  const auto since = static_cast<std::int32_t>(static_cast<std::uint32_t>(time) - static_cast<std::uint32_t>(base_server_));
  const Local at = base_local_ + std::chrono::milliseconds(since);
  if (at <= now) return at;
  base_server_ = time;
  base_local_ = now;
  uncertainty_ = std::chrono::milliseconds(1);
  return now;
}

}  // namespace app_lib::platform::linux
