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
    // The paste's keys reach this reader in the order they went out, however long a grab holds the
    // keyboard frozen meanwhile (ours, or another program's that nothing here knows of): a note is
    // taken by its own key, or passed over when a later one comes, never forgotten after a while.
    if (own_) own_reader_ = own_->add_reader();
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
    if (raw_->devices_changed(event)) {
      synthetic_.forget();
      return;
    }
    auto key = raw_->read(display_, event);
    if (!key || key->code >= 256) return;
    // The paste's own keys are not the user's: they neither start nor end anything. They come from
    // the XTest device, so a note never takes a key of the user's keyboard.
    if (own_ && synthetic_.contains(display_, key->source) && own_->take(own_reader_, key->code, key->pressed)) return;
    if (unheard(*key)) return;
    auto read = read_key(*key);
    // Last: a listener may drop the monitor's last owner.
    if (read) deliver(*read, x_->when(key->time));
  }

  // A key pressed while the program was stopped (Ctrl+Z in its terminal) was not meant for it: that
  // press and its release are passed over once it goes on. A key held since before the stop is
  // still let go by its release, whenever that came.
  bool unheard(const RawKey& key) {
    bool& passed_over = unheard_[key.code];
    if (key.pressed && x_->stopped_meanwhile() && !down_[key.code]) passed_over = true;
    if (!passed_over) return false;
    if (!key.pressed) passed_over = false;
    return true;
  }

  // A key is down from its press on one device until that device lets go of it: another device's
  // release (the paste letting go of a key the user holds, for its own keys) or press of it changes
  // nothing. A release reads as the key its press was: the mapping may have moved while the key was
  // down (a layout option applied then), and the key pressed must not stay down for good.
  std::optional<RawKeyEvent> read_key(const RawKey& key) {
    auto& down = down_[key.code];
    if (down && down->source != key.source) return std::nullopt;
    if (key.pressed) {
      if (!down) down = Down{table_[key.code], key.source};
      return RawKeyEvent{down->as, true};
    }
    const auto as = down ? down->as : table_[key.code];
    down.reset();
    return RawKeyEvent{as, false};
  }

  struct Down {
    keyboard::KeyCode as;  // the key it was pressed as
    int source;            // the device that pressed it
  };

  Display* display_ = nullptr;
  std::optional<RawKeyEvents> raw_;
  SyntheticSources synthetic_;
  std::array<keyboard::KeyCode, 256> table_{};
  std::array<std::optional<Down>, 256> down_{};  // by X key code
  std::array<bool, 256> unheard_{};              // by X key code: pressed while the program was stopped
  std::shared_ptr<OwnKeyEvents> own_;
  std::size_t own_reader_ = 0;
  std::unique_ptr<X11EventThread> x_;
};

}  // namespace

std::shared_ptr<KeyMonitor> make_key_monitor(std::shared_ptr<OwnKeyEvents> own) {
  return std::make_shared<Xi2KeyMonitor>(std::move(own));
}

}  // namespace app_lib::platform::linux
