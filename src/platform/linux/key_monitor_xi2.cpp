#include "platform/linux/key_monitor_xi2.h"

#include <array>
#include <optional>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include "platform/linux/keyboard_x11.h"
#include "platform/linux/raw_keys.h"
#include "platform/linux/x11_event_thread.h"

namespace app_lib::platform::linux {
namespace {

constexpr std::string_view kStartFailed =
    "Failed to start the keyboard listener. Check that the X display supports XInput 2.";

class Xi2KeyMonitor final : public KeyMonitor {
 public:
  explicit Xi2KeyMonitor(std::shared_ptr<OwnKeyEvents> own) : own_(std::move(own)) {}
  // The thread goes first: it reads the key table and delivers to the listeners.
  ~Xi2KeyMonitor() override {
    if (x_ && own_) own_->remove_reader(own_reader_);
    x_.reset();
  }

 protected:
  VoidResult start() override {
    auto opened = X11EventThread::open();
    if (!opened) return fail(std::string(kStartFailed));
    auto x = std::move(*opened);
    Display* display = x->display();
    auto raw = RawKeyEvents::select(display, true, true);
    if (!raw) return fail(std::string(kStartFailed));
    display_ = display;
    raw_ = raw;
    refresh_key_table();
    x_ = std::move(x);
    if (own_) own_reader_ = x_->add_own_key_reader(own_);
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
    auto key = raw_->read(display_, event);
    // The paste's own keys are not the user's: they neither start nor end anything.
    if (!key || key->code >= 256 || (own_ && own_->take(own_reader_, key->code, key->pressed))) return;
    // Last: a listener may drop the monitor's last owner.
    deliver(read_key(key->code, key->pressed));
  }

  // A release reads as the key its press was: the mapping may have moved while the key was down
  // (a layout option applied then), and the key pressed must not stay down for good.
  RawKeyEvent read_key(unsigned int code, bool pressed) {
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
  std::optional<RawKeyEvents> raw_;
  std::array<keyboard::KeyCode, 256> table_{};
  std::array<std::optional<keyboard::KeyCode>, 256> pressed_as_{};  // by X key code, while down
  std::shared_ptr<OwnKeyEvents> own_;
  std::size_t own_reader_ = 0;
  std::unique_ptr<X11EventThread> x_;
};

}  // namespace

std::shared_ptr<KeyMonitor> make_key_monitor(std::shared_ptr<OwnKeyEvents> own) {
  return std::make_shared<Xi2KeyMonitor>(std::move(own));
}

}  // namespace app_lib::platform::linux
