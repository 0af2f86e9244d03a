#include "platform/linux/global_shortcut_x11.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "base/logging.h"
#include "platform/linux/keyboard_x11.h"
#include "platform/linux/x11_error_trap.h"

namespace app_lib::platform::linux {
namespace {

constexpr std::string_view kTarget = "app_lib::platform::global_shortcut";

class X11GlobalShortcutService final : public GlobalShortcutService,
                                       public std::enable_shared_from_this<X11GlobalShortcutService> {
 public:
  X11GlobalShortcutService(Display* display, int wake_fd) : display_(display), wake_fd_(wake_fd) {
    root_ = DefaultRootWindow(display_);
    int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (XkbQueryExtension(display_, &opcode, &xkb_event_base_, &error, &major, &minor)) {
      // Without it a held key sends release-press pairs: push-to-talk would stop early.
      Bool supported = False;
      XkbSetDetectableAutoRepeat(display_, True, &supported);
      if (!supported) logging::warn(kTarget, "Detectable key repeat is not supported by this X server");
      XkbSelectEvents(display_, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                      XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
    } else {
      xkb_event_base_ = -1;
    }
    read_modifier_masks();
    x_thread_ = std::thread([this] { x_loop(); });
    dispatch_thread_ = std::thread([this] { dispatch_loop(); });
  }

  ~X11GlobalShortcutService() override { shutdown(); }

  void set_event_handler(Handler handler) override {
    std::lock_guard lock(handler_mutex_);
    common_ = std::move(handler);
  }

  VoidResult register_hotkey(const Hotkey& hotkey, Handler own_handler) override {
    return on_x_thread([&]() -> VoidResult {
      if (find(hotkey) != grabs_.end()) return fail(format_hotkey(hotkey) + " is already registered");
      Grab grab{hotkey, std::move(own_handler), 0, 0};
      if (auto grabbed = grab_keys(grab); !grabbed) return grabbed;
      grabs_.push_back(std::move(grab));
      return {};
    });
  }

  VoidResult unregister_hotkey(const Hotkey& hotkey) override {
    return on_x_thread([&]() -> VoidResult {
      auto it = find(hotkey);
      if (it == grabs_.end()) return fail(format_hotkey(hotkey) + " is not registered");
      ungrab_keys(*it);
      std::erase_if(down_, [&](const auto& entry) { return entry.second == hotkey; });
      grabs_.erase(it);
      return {};
    });
  }

  bool is_registered(const Hotkey& hotkey) override {
    auto found = on_x_thread([&]() -> VoidResult {
      if (find(hotkey) == grabs_.end()) return fail("");
      return {};
    });
    return found.has_value();
  }

  void shutdown() override {
    {
      std::lock_guard lock(queue_mutex_);
      if (stopping_) return;
    }
    // Nothing may stay grabbed for other programs once the process is gone.
    (void)on_x_thread([&]() -> VoidResult {
      for (auto& grab : grabs_) ungrab_keys(grab);
      grabs_.clear();
      XSync(display_, False);
      return {};
    });
    {
      std::lock_guard lock(queue_mutex_);
      stopping_ = true;
    }
    wake();
    if (x_thread_.joinable()) x_thread_.join();
    {
      std::lock_guard lock(dispatch_mutex_);
      dispatch_stopping_ = true;
    }
    dispatch_ready_.notify_all();
    // A handler may drop the last owner of this service; its own thread cannot wait for itself.
    if (std::this_thread::get_id() == dispatch_thread_.get_id())
      dispatch_thread_.detach();
    else if (dispatch_thread_.joinable())
      dispatch_thread_.join();
    XCloseDisplay(display_);
    close(wake_fd_);
  }

 private:
  struct Grab {
    Hotkey hotkey;
    Handler own;
    ::KeyCode keycode;
    unsigned int modifiers;
  };

  struct Dispatch {
    Hotkey hotkey;
    ShortcutState state;
    Handler own;
  };

  std::vector<Grab>::iterator find(const Hotkey& hotkey) {
    return std::ranges::find_if(grabs_, [&](const Grab& g) { return g.hotkey == hotkey; });
  }

  void read_modifier_masks() {
    auto mask_of = [&](KeySym sym, unsigned int fallback) {
      unsigned int mask = XkbKeysymToModifiers(display_, sym);
      return mask ? mask : fallback;
    };
    alt_mask_ = mask_of(XK_Alt_L, Mod1Mask);
    super_mask_ = mask_of(XK_Super_L, Mod4Mask);
    num_lock_mask_ = mask_of(XK_Num_Lock, Mod2Mask);
  }

  unsigned int x_modifiers(std::uint8_t modifiers) const {
    unsigned int mask = 0;
    if (modifiers & kHotkeyShift) mask |= ShiftMask;
    if (modifiers & kHotkeyControl) mask |= ControlMask;
    if (modifiers & kHotkeyAlt) mask |= alt_mask_;
    if (modifiers & kHotkeySuper) mask |= super_mask_;
    return mask;
  }

  // Caps Lock and Num Lock must not stop a shortcut: one grab for every combination of them.
  std::vector<unsigned int> lock_combinations() const {
    return {0, LockMask, num_lock_mask_, LockMask | num_lock_mask_};
  }

  VoidResult grab_keys(Grab& grab) {
    auto sym = keysym_for_key_code(grab.hotkey.key);
    const ::KeyCode keycode = sym ? XKeysymToKeycode(display_, *sym) : 0;
    if (keycode == 0)
      return fail("Failed to register hotkey " + format_hotkey(grab.hotkey) + ": the key is not on this keyboard");
    grab.keycode = keycode;
    grab.modifiers = x_modifiers(grab.hotkey.modifiers);
    X11ErrorTrap trap(display_);
    for (unsigned int extra : lock_combinations())
      XGrabKey(display_, keycode, grab.modifiers | extra, root_, False, GrabModeAsync, GrabModeAsync);
    const int error = trap.sync();
    if (error == 0) return {};
    for (unsigned int extra : lock_combinations()) XUngrabKey(display_, keycode, grab.modifiers | extra, root_);
    trap.sync();
    if (error == BadAccess)
      return fail("Failed to register hotkey " + format_hotkey(grab.hotkey) +
                  ": it is already in use by another application");
    return fail("Failed to register hotkey " + format_hotkey(grab.hotkey) + ": X error " + std::to_string(error));
  }

  void ungrab_keys(const Grab& grab) {
    X11ErrorTrap trap(display_);
    for (unsigned int extra : lock_combinations()) XUngrabKey(display_, grab.keycode, grab.modifiers | extra, root_);
    trap.sync();
  }

  // The layout or the keyboard changed: the same keys may now sit on other key codes.
  void regrab_all() {
    for (auto& grab : grabs_) ungrab_keys(grab);
    read_modifier_masks();
    down_.clear();
    for (auto& grab : grabs_)
      if (auto grabbed = grab_keys(grab); !grabbed)
        logging::warn(kTarget, "Re-registering a hotkey after a keyboard change failed: {}", grabbed.error());
  }

  VoidResult on_x_thread(std::function<VoidResult()> work) {
    if (std::this_thread::get_id() == x_thread_.get_id()) return work();
    struct Slot {
      std::mutex mutex;
      std::condition_variable done;
      std::optional<VoidResult> result;
    };
    auto slot = std::make_shared<Slot>();
    {
      std::lock_guard lock(queue_mutex_);
      if (stopping_) return fail("Global shortcuts have been shut down");
      requests_.push_back([slot, &work] {
        auto result = work();
        std::lock_guard lock(slot->mutex);
        slot->result = std::move(result);
        slot->done.notify_all();
      });
    }
    wake();
    std::unique_lock lock(slot->mutex);
    slot->done.wait(lock, [&] { return slot->result.has_value(); });
    return std::move(*slot->result);
  }

  void wake() {
    const std::uint64_t one = 1;
    (void)!write(wake_fd_, &one, sizeof one);
  }

  void x_loop() {
    for (;;) {
      std::deque<std::function<void()>> work;
      bool stop = false;
      {
        std::lock_guard lock(queue_mutex_);
        work.swap(requests_);
        stop = stopping_;
      }
      for (auto& request : work) request();
      if (stop) {
        // Answer anything queued after the stop so no caller waits forever.
        std::lock_guard lock(queue_mutex_);
        for (auto& request : requests_) request();
        requests_.clear();
        return;
      }
      while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        handle_event(event);
      }
      XFlush(display_);
      pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents & POLLIN) {
        std::uint64_t count = 0;
        (void)!read(wake_fd_, &count, sizeof count);
      }
    }
  }

  void handle_event(XEvent& event) {
    if (event.type == MappingNotify) {
      XRefreshKeyboardMapping(&event.xmapping);
      if (event.xmapping.request != MappingPointer) regrab_all();
      return;
    }
    if (xkb_event_base_ >= 0 && event.type == xkb_event_base_) {
      auto* xkb = reinterpret_cast<XkbAnyEvent*>(&event);
      if (xkb->xkb_type == XkbNewKeyboardNotify || xkb->xkb_type == XkbMapNotify) regrab_all();
      return;
    }
    if (event.type == KeyPress) {
      const auto keycode = static_cast<::KeyCode>(event.xkey.keycode);
      // A press of a key already down is the key repeating: one press per hold.
      if (down_.contains(keycode)) return;
      const unsigned int relevant = ShiftMask | ControlMask | alt_mask_ | super_mask_;
      const unsigned int state = event.xkey.state & relevant;
      for (auto& grab : grabs_) {
        if (grab.keycode != keycode || grab.modifiers != state) continue;
        down_[keycode] = grab.hotkey;
        queue_dispatch({grab.hotkey, ShortcutState::Pressed, grab.own});
        return;
      }
    } else if (event.type == KeyRelease) {
      const auto keycode = static_cast<::KeyCode>(event.xkey.keycode);
      auto it = down_.find(keycode);
      if (it == down_.end()) return;
      const Hotkey hotkey = it->second;
      down_.erase(it);
      auto grab = find(hotkey);
      queue_dispatch({hotkey, ShortcutState::Released, grab == grabs_.end() ? Handler{} : grab->own});
    }
  }

  // Handlers run on their own thread, so one that waits (for a lock held by a caller of
  // register_hotkey, say) never stops the X thread from serving that caller.
  void queue_dispatch(Dispatch dispatch) {
    {
      std::lock_guard lock(dispatch_mutex_);
      dispatches_.push_back(std::move(dispatch));
    }
    dispatch_ready_.notify_all();
  }

  void dispatch_loop() {
    for (;;) {
      Dispatch next;
      {
        std::unique_lock lock(dispatch_mutex_);
        dispatch_ready_.wait(lock, [&] { return !dispatches_.empty() || dispatch_stopping_; });
        if (dispatches_.empty()) return;
        next = std::move(dispatches_.front());
        dispatches_.pop_front();
      }
      Handler common;
      {
        std::lock_guard lock(handler_mutex_);
        common = common_;
      }
      if (next.own) next.own(next.hotkey, next.state);
      if (common) common(next.hotkey, next.state);
    }
  }

  Display* display_;
  int wake_fd_;
  Window root_ = 0;
  int xkb_event_base_ = -1;
  unsigned int alt_mask_ = Mod1Mask;
  unsigned int super_mask_ = Mod4Mask;
  unsigned int num_lock_mask_ = Mod2Mask;

  // Owned by the X thread.
  std::vector<Grab> grabs_;
  std::map<::KeyCode, Hotkey> down_;

  std::mutex queue_mutex_;
  std::deque<std::function<void()>> requests_;
  bool stopping_ = false;
  std::thread x_thread_;

  std::mutex handler_mutex_;
  Handler common_;

  std::mutex dispatch_mutex_;
  std::condition_variable dispatch_ready_;
  std::deque<Dispatch> dispatches_;
  bool dispatch_stopping_ = false;
  std::thread dispatch_thread_;
};

}  // namespace

Result<std::shared_ptr<GlobalShortcutService>> make_global_shortcut_service() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return fail("Global shortcuts are unavailable: the X display cannot be opened");
  const int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd < 0) {
    XCloseDisplay(display);
    return fail("Global shortcuts are unavailable: no event descriptor");
  }
  return std::shared_ptr<GlobalShortcutService>(std::make_shared<X11GlobalShortcutService>(display, wake_fd));
}

}  // namespace app_lib::platform::linux
