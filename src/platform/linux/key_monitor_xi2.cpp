#include "platform/linux/key_monitor_xi2.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include "platform/linux/keyboard_x11.h"

namespace app_lib::platform::linux {
namespace {

constexpr std::string_view kStartFailed =
    "Failed to start the keyboard listener. Check that the X display supports XInput 2.";

class Xi2KeyMonitor final : public KeyMonitor {
 public:
  ~Xi2KeyMonitor() override {
    if (!thread_.joinable()) return;
    stopping_ = true;
    const std::uint64_t one = 1;
    (void)!write(wake_fd_, &one, sizeof one);
    thread_.join();
    XCloseDisplay(display_);
    close(wake_fd_);
  }

  VoidResult add_listener(Listener listener) override {
    std::lock_guard lock(mutex_);
    if (!display_) {
      if (auto started = start(); !started) return started;
    }
    listeners_.push_back(std::move(listener));
    return {};
  }

 private:
  VoidResult start() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return fail(std::string(kStartFailed));
    int opcode = 0, event = 0, error = 0;
    int major = 2, minor = 2;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success) {
      XCloseDisplay(display);
      return fail(std::string(kStartFailed));
    }
    std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
    XISetMask(bits.data(), XI_RawKeyPress);
    XISetMask(bits.data(), XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(bits.size()), bits.data()};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    // A layout change moves keys to other key codes; the table is rebuilt when one is announced.
    int xkb_opcode = 0, xkb_error = 0, xkb_major = XkbMajorVersion, xkb_minor = XkbMinorVersion;
    if (XkbQueryExtension(display, &xkb_opcode, &xkb_event_base_, &xkb_error, &xkb_major, &xkb_minor))
      XkbSelectEvents(display, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                      XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
    else
      xkb_event_base_ = -1;
    XSync(display, False);
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) {
      XCloseDisplay(display);
      return fail(std::string(kStartFailed));
    }
    display_ = display;
    xi_opcode_ = opcode;
    refresh_key_table();
    thread_ = std::thread([this] { loop(); });
    return {};
  }

  // X key codes to the tables' codes, by the unshifted keysym of the first group.
  void refresh_key_table() {
    for (int code = 0; code < 256; ++code) {
      KeySym sym = code >= 8 ? XkbKeycodeToKeysym(display_, static_cast<::KeyCode>(code), 0, 0) : NoSymbol;
      auto mapped = sym == NoSymbol ? std::nullopt : key_code_for_keysym(sym);
      table_[code] = mapped.value_or(static_cast<keyboard::KeyCode>(keyboard::kUnnamedKeyBase + code));
    }
  }

  void loop() {
    while (!stopping_) {
      while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == MappingNotify) {
          XRefreshKeyboardMapping(&event.xmapping);
          refresh_key_table();
          continue;
        }
        if (xkb_event_base_ >= 0 && event.type == xkb_event_base_) {
          refresh_key_table();
          continue;
        }
        if (event.type != GenericEvent || event.xcookie.extension != xi_opcode_) continue;
        if (!XGetEventData(display_, &event.xcookie)) continue;
        const int type = event.xcookie.evtype;
        if (type == XI_RawKeyPress || type == XI_RawKeyRelease) {
          const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
          const int code = raw->detail;
          if (code >= 0 && code < 256) deliver({table_[code], type == XI_RawKeyPress});
        }
        XFreeEventData(display_, &event.xcookie);
      }
      pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents & POLLIN) {
        std::uint64_t count = 0;
        (void)!read(wake_fd_, &count, sizeof count);
      }
    }
  }

  void deliver(const RawKeyEvent& event) {
    std::vector<Listener> listeners;
    {
      std::lock_guard lock(mutex_);
      listeners = listeners_;
    }
    for (auto& listener : listeners) listener(event);
  }

  std::mutex mutex_;
  std::vector<Listener> listeners_;
  Display* display_ = nullptr;
  int xi_opcode_ = 0;
  int xkb_event_base_ = -1;
  int wake_fd_ = -1;
  std::array<keyboard::KeyCode, 256> table_{};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace

std::shared_ptr<KeyMonitor> make_key_monitor() { return std::make_shared<Xi2KeyMonitor>(); }

}  // namespace app_lib::platform::linux
