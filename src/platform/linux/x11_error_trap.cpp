#include "platform/linux/x11_error_trap.h"

#include <atomic>
#include <mutex>

namespace app_lib::platform::linux {
namespace {

// One trap at a time in the process: the handler is process-wide in Xlib.
std::mutex trap_mutex;
std::atomic<Display*> trapped_display{nullptr};
std::atomic<int> first_error{0};
std::atomic<XErrorHandler> chained{nullptr};

int trap_handler(Display* display, XErrorEvent* event) {
  if (display == trapped_display.load()) {
    int none = 0;
    first_error.compare_exchange_strong(none, event->error_code);
    return 0;
  }
  if (auto previous = chained.load()) return previous(display, event);
  return 0;
}

}  // namespace

X11ErrorTrap::X11ErrorTrap(Display* display) : display_(display) {
  trap_mutex.lock();
  trapped_display = display_;
  previous_ = XSetErrorHandler(trap_handler);
  chained = previous_ == trap_handler ? nullptr : previous_;
  XSync(display_, False);
  first_error = 0;  // errors of earlier requests are not the trapped requests' errors
}

int X11ErrorTrap::sync() {
  XSync(display_, False);
  return first_error.exchange(0);
}

X11ErrorTrap::~X11ErrorTrap() {
  XSync(display_, False);
  XSetErrorHandler(previous_);
  trapped_display = nullptr;
  trap_mutex.unlock();
}

}  // namespace app_lib::platform::linux
