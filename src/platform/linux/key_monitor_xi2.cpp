#include "platform/linux/key_monitor_xi2.h"

#include <array>
#include <optional>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include "platform/linux/keyboard_x11.h"
#include "platform/linux/x11_event_thread.h"

namespace app_lib::platform::linux {
namespace {

constexpr std::string_view kStartFailed =
    "Failed to start the keyboard listener. Check that the X display supports XInput 2.";

class Xi2KeyMonitor final : public KeyMonitor {
 public:
  // The thread goes first: it reads the key table and delivers to the listeners.
  ~Xi2KeyMonitor() override { x_.reset(); }

 protected:
  VoidResult start() override {
    auto opened = X11EventThread::open();
    if (!opened) return fail(std::string(kStartFailed));
    auto x = std::move(*opened);
    Display* display = x->display();
    int opcode = 0, event = 0, error = 0;
    int major = 2, minor = 2;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success)
      return fail(std::string(kStartFailed));
    std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
    XISetMask(bits.data(), XI_RawKeyPress);
    XISetMask(bits.data(), XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(bits.size()), bits.data()};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XSync(display, False);
    display_ = display;
    xi_opcode_ = opcode;
    refresh_key_table();
    x_ = std::move(x);
    // A layout change moves keys to other key codes; the table is rebuilt when one is announced.
    x_->start({[this](XEvent& e) { handle_event(e); }, [this] { refresh_key_table(); }});
    return {};
  }

 private:
  // X key codes to the tables' codes, by the unshifted keysym of the first group.
  void refresh_key_table() {
    for (int code = 0; code < 256; ++code) {
      KeySym sym = code >= 8 ? XkbKeycodeToKeysym(display_, static_cast<::KeyCode>(code), 0, 0) : NoSymbol;
      auto mapped = sym == NoSymbol ? std::nullopt : key_code_for_keysym(sym);
      table_[code] = mapped.value_or(static_cast<keyboard::KeyCode>(keyboard::kUnnamedKeyBase + code));
    }
  }

  void handle_event(XEvent& event) {
    if (event.type != GenericEvent || event.xcookie.extension != xi_opcode_) return;
    if (!XGetEventData(display_, &event.xcookie)) return;
    const int type = event.xcookie.evtype;
    std::optional<RawKeyEvent> key;
    if (type == XI_RawKeyPress || type == XI_RawKeyRelease) {
      const int code = static_cast<const XIRawEvent*>(event.xcookie.data)->detail;
      if (code >= 0 && code < 256) key = read_key(code, type == XI_RawKeyPress);
    }
    XFreeEventData(display_, &event.xcookie);
    // Last: a listener may drop the monitor's last owner.
    if (key) deliver(*key);
  }

  // A release reads as the key its press was: the mapping may have moved while the key was down
  // (a layout option applied then), and the key pressed must not stay down for good.
  RawKeyEvent read_key(int code, bool pressed) {
    auto& as = pressed_as_[code];
    if (pressed) {
      if (!as) as = table_[code];
      return {*as, true};
    }
    const auto key = as.value_or(table_[code]);
    as.reset();
    return {key, false};
  }

  Display* display_ = nullptr;
  int xi_opcode_ = 0;
  std::array<keyboard::KeyCode, 256> table_{};
  std::array<std::optional<keyboard::KeyCode>, 256> pressed_as_{};  // by X key code, while down
  std::unique_ptr<X11EventThread> x_;
};

}  // namespace

std::shared_ptr<KeyMonitor> make_key_monitor() { return std::make_shared<Xi2KeyMonitor>(); }

}  // namespace app_lib::platform::linux
