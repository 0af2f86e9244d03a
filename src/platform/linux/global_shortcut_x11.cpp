#include "platform/linux/global_shortcut_x11.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "base/logging.h"
#include "platform/linux/keyboard_x11.h"
#include "platform/linux/raw_keys.h"
#include "platform/linux/x11_error_trap.h"
#include "platform/linux/x11_event_thread.h"

namespace app_lib::platform::linux {
namespace {

constexpr std::string_view kTarget = "app_lib::platform::global_shortcut";

class X11GlobalShortcutService final : public GlobalShortcutService {
 public:
  X11GlobalShortcutService(std::unique_ptr<X11EventThread> x, std::shared_ptr<OwnKeyEvents> own)
      : x_(std::move(x)),
        display_(x_->display()),
        own_(std::move(own)),
        own_reader_(own_ ? x_->add_own_key_reader(own_) : 0) {
    root_ = DefaultRootWindow(display_);
    // A key grab becomes a grab of the whole keyboard while its key is down, frozen at each event
    // until this program lets the next one come: the hotkey's repeats and its release come here then,
    // and the focused program sees nothing of it. Any other key (the paste's, another program's, the
    // user's letting go of a modifier) is handed back to the focus, which ends that grab; the hold
    // then goes on to its release, read from the raw releases (which never come to the client that
    // grabs the keyboard), and its next repeat takes the keyboard again.
    raw_releases_ = RawKeyEvents::select(display_, false, true);
    if (!raw_releases_)
      logging::warn(kTarget, "No XInput 2 on this X server: the keyboard stays taken while a hotkey is held");
    if (x_->has_xkb()) {
      // Without it a held key sends release-press pairs: push-to-talk would stop early.
      Bool supported = False;
      XkbSetDetectableAutoRepeat(display_, True, &supported);
      if (!supported) logging::warn(kTarget, "Detectable key repeat is not supported by this X server");
    }
    read_modifier_masks();
    dispatch_thread_ = std::thread([this, queue = dispatch_] { dispatch_loop(*queue, this); });
    x_->start({[this](XEvent& event) { handle_event(event); }, [this] { keymap_changed(); }});
  }

  ~X11GlobalShortcutService() override {
    if (own_) own_->remove_reader(own_reader_);
    shutdown();
  }

 protected:
  VoidResult grab(const Hotkey& hotkey) override {
    return x_->run([&]() -> VoidResult {
      Grab grab{hotkey};
      if (auto grabbed = grab_keys(grab); !grabbed) return grabbed;
      grabs_.push_back(grab);
      return {};
    });
  }

  VoidResult ungrab(const Hotkey& hotkey) override {
    return x_->run([&]() -> VoidResult {
      auto it = std::ranges::find_if(grabs_, [&](const Grab& g) { return g.hotkey == hotkey; });
      if (it == grabs_.end()) return {};
      for (auto held = down_.begin(); held != down_.end();)
        held = held->second.hotkey == hotkey ? let_go(held) : std::next(held);
      ungrab_keys(*it);
      grabs_.erase(it);
      release_keyboard_when_idle();
      return {};
    });
  }

  void stop() override {
    (void)x_->run([&]() -> VoidResult {
      if (keyboard_taken_) XUngrabKeyboard(display_, CurrentTime);
      keyboard_let_go();
      XSync(display_, False);
      return {};
    });
    x_->stop();
    {
      std::lock_guard lock(dispatch_->mutex);
      dispatch_->stopping = true;
    }
    dispatch_->ready.notify_all();
    // A handler may drop the last owner of this service; its own thread cannot wait for itself, and
    // then goes on with nothing but the queue it shares.
    if (std::this_thread::get_id() == dispatch_thread_.get_id())
      dispatch_thread_.detach();
    else if (dispatch_thread_.joinable())
      dispatch_thread_.join();
  }

  void settle() override {
    auto settled = std::make_shared<std::promise<void>>();
    auto done = settled->get_future();
    x_->after_round_trip([this, settled] {
      queue_dispatch({{}, ShortcutState::Released, [settled] { settled->set_value(); }});
    });
    // A service that stops first drops the promise, which ends the wait too.
    done.wait();
  }

 private:
  // The X side of a registration: the key code and modifier mask it resolves to, and the states
  // grabbed for it (none while its key is not on the keyboard).
  struct Grab {
    Hotkey hotkey;
    ::KeyCode keycode = 0;
    unsigned int modifiers = 0;
    std::vector<unsigned int> states;
  };

  // A hotkey whose key is down, with the states its key was grabbed in for the hold besides its own.
  struct Held {
    Hotkey hotkey;
    std::vector<unsigned int> extra_states;
  };

  struct Dispatch {
    Hotkey hotkey;
    ShortcutState state;
    std::function<void()> settled;  // instead of an event: called once those before it are delivered
  };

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

  // Where the hotkey sits on the keyboard as it is mapped now: key code 0 when it is not on it.
  Grab resolve(const Hotkey& hotkey) const {
    Grab grab{hotkey};
    auto sym = keysym_for_key_code(hotkey.key);
    grab.keycode = sym ? XKeysymToKeycode(display_, *sym) : 0;
    if (grab.keycode == 0) return grab;
    grab.modifiers = x_modifiers(hotkey.modifiers);
    for (unsigned int extra : lock_combinations()) grab.states.push_back(grab.modifiers | extra);
    return grab;
  }

  // Whether a registration (but `except`) or a hold still needs the key grabbed in this state.
  bool state_in_use(::KeyCode keycode, unsigned int state, const Grab* except) const {
    const bool registered = std::ranges::any_of(grabs_, [&](const Grab& g) {
      return &g != except && g.keycode == keycode && std::ranges::find(g.states, state) != g.states.end();
    });
    if (registered) return true;
    auto held = down_.find(keycode);
    return held != down_.end() && std::ranges::find(held->second.extra_states, state) != held->second.extra_states.end();
  }

  VoidResult grab_keys(Grab& grab) {
    grab = resolve(grab.hotkey);
    if (grab.keycode == 0)
      return fail("Failed to register hotkey " + format_hotkey(grab.hotkey) + ": the key is not on this keyboard");
    X11ErrorTrap trap(display_);
    // Frozen until let go, the keyboard keeps what comes meanwhile for the focused program.
    const int keyboard_mode = raw_releases_ ? GrabModeSync : GrabModeAsync;
    for (unsigned int state : grab.states)
      XGrabKey(display_, grab.keycode, state, root_, False, GrabModeAsync, keyboard_mode);
    const int error = trap.sync();
    if (error == 0) return {};
    for (unsigned int state : grab.states)
      if (!state_in_use(grab.keycode, state, &grab)) XUngrabKey(display_, grab.keycode, state, root_);
    trap.sync();
    grab.keycode = 0;
    grab.states.clear();
    if (error == BadAccess) return fail(in_use_error(grab.hotkey));
    return fail("Failed to register hotkey " + format_hotkey(grab.hotkey) + ": X error " + std::to_string(error));
  }

  // Gives back the states only this registration needs: a hold, or another registration on the same
  // key, keeps the ones it uses.
  void ungrab_keys(Grab& grab) {
    X11ErrorTrap trap(display_);
    for (unsigned int state : grab.states)
      if (!state_in_use(grab.keycode, state, &grab)) XUngrabKey(display_, grab.keycode, state, root_);
    trap.sync();
    grab.keycode = 0;
    grab.states.clear();
  }

  // The layout or the keyboard changed, or only the device the keys come from (every switch between
  // the user's keyboard and a program's synthetic keys is announced so). Only a registration whose
  // key code or modifier states really moved is grabbed again, and a hold of it ends there, once; any
  // other hold goes on to its own release.
  void keymap_changed() {
    read_modifier_masks();
    std::vector<std::size_t> moved;
    for (std::size_t i = 0; i < grabs_.size(); ++i) {
      const Grab now = resolve(grabs_[i].hotkey);
      if (now.keycode != grabs_[i].keycode || now.modifiers != grabs_[i].modifiers || now.states != grabs_[i].states)
        moved.push_back(i);
    }
    std::vector<Hotkey> ended;
    for (std::size_t i : moved) {
      auto held = std::ranges::find_if(down_, [&](const auto& entry) { return entry.second.hotkey == grabs_[i].hotkey; });
      if (held == down_.end()) continue;
      let_go(held);
      ended.push_back(grabs_[i].hotkey);
    }
    // All let go first: two hotkeys may have swapped their keys.
    for (std::size_t i : moved) ungrab_keys(grabs_[i]);
    for (std::size_t i : moved)
      if (auto grabbed = grab_keys(grabs_[i]); !grabbed)
        logging::warn(kTarget, "Re-registering a hotkey after a keyboard change failed: {}", grabbed.error());
    release_keyboard_when_idle();
    // Told once the key is taken at its new place, so a press there right after the release counts.
    for (const auto& hotkey : ended) queue_dispatch({hotkey, ShortcutState::Released});
  }

  // What becomes of a key event read while the keyboard is taken: it stays here, the keyboard
  // frozen again at the next one, or it goes on to the focused program, which ends the grab.
  enum class Answer { Keep, HandBack };

  void handle_event(XEvent& event) {
    if (event.type == KeyPress || event.type == KeyRelease) {
      const Answer answer = event.type == KeyPress ? key_pressed(event.xkey) : key_released(event.xkey);
      answer_key_event(event.xkey, answer);
    } else if (auto key = raw_releases_ ? raw_releases_->read(display_, event) : std::nullopt; key && !key->pressed) {
      // Raw events never come to the client that holds the keyboard: whatever grab there was has
      // ended by the time this key went up.
      keyboard_let_go();
      // The paste's own release of a key the user holds ends nothing.
      if (own_ && own_->take(own_reader_, key->code, false)) return;
      released(static_cast<::KeyCode>(key->code));
    }
  }

  Answer key_pressed(const XKeyEvent& key) {
    const auto keycode = static_cast<::KeyCode>(key.keycode);
    // A press of a key already down is the key repeating: one press per hold.
    if (down_.contains(keycode)) return Answer::Keep;
    const Grab* grab = grab_for(keycode, key.state);
    // Any other press (a key grabbed for a hold that has just ended, a key typed while the keyboard
    // is taken) goes on to the focus.
    if (!grab) return Answer::HandBack;
    hold(*grab);
    queue_dispatch({grab->hotkey, ShortcutState::Pressed});
    return Answer::Keep;
  }

  // The hotkey's own release ends its hold and stays here; any other, the paste's own release of a
  // held key too, goes on to the focus.
  Answer key_released(const XKeyEvent& key) {
    const auto keycode = static_cast<::KeyCode>(key.keycode);
    if (!down_.contains(keycode) || (raw_releases_ && own_ && own_->take(own_reader_, keycode, false)))
      return Answer::HandBack;
    released(keycode);
    return Answer::Keep;
  }

  // The one place that answers a key event. While a hotkey is held the keyboard is frozen at every
  // key event this program reads, for every program, until it says what becomes of that event: each
  // gets exactly one answer, stamped with its own time so that one that comes too late for its grab
  // changes nothing of a later one. Once no hold is left, the keyboard is let go.
  void answer_key_event(const XKeyEvent& key, Answer answer) {
    if (!raw_releases_) return;  // grabbed without freezing
    XAllowEvents(display_, answer == Answer::Keep ? SyncKeyboard : ReplayKeyboard, key.time);
    if (answer == Answer::HandBack) {
      keyboard_let_go();
    } else if (!keyboard_taken_ && key.type == KeyPress) {
      // This press began the grab; the grab ends by itself when this key goes up.
      keyboard_taken_ = true;
      grab_key_ = static_cast<::KeyCode>(key.keycode);
      if (own_) own_->keyboard_frozen(true);
    } else if (key.type == KeyRelease && key.keycode == grab_key_) {
      keyboard_let_go();
    }
    release_keyboard_when_idle();
    XFlush(display_);
  }

  // Once no hold needs the keyboard, it is let go.
  void release_keyboard_when_idle() {
    if (!keyboard_taken_ || !down_.empty()) return;
    XUngrabKeyboard(display_, CurrentTime);
    keyboard_let_go();
  }

  // The grab has ended. The paste's keys that waited behind it have reached every reader once the
  // server has answered; only then may the readers learn of the pastes that closed meanwhile.
  void keyboard_let_go() {
    if (!keyboard_taken_) return;
    keyboard_taken_ = false;
    grab_key_ = 0;
    if (!own_) return;
    XSync(display_, False);
    own_->keyboard_frozen(false);
  }

  const Grab* grab_for(::KeyCode keycode, unsigned int state) const {
    const unsigned int relevant = ShiftMask | ControlMask | alt_mask_ | super_mask_;
    auto it = std::ranges::find_if(
        grabs_, [&](const Grab& g) { return g.keycode == keycode && g.modifiers == (state & relevant); });
    return it == grabs_.end() ? nullptr : &*it;
  }

  void released(::KeyCode keycode) {
    auto it = down_.find(keycode);
    if (it == down_.end()) return;
    const Hotkey hotkey = it->second.hotkey;
    let_go(it);
    queue_dispatch({hotkey, ShortcutState::Released});
  }

  // The states a held hotkey's key is grabbed in besides its own, so that its repeats stay here when
  // the user lets go of the modifiers first, or a paste lets go of them for its own keys: every part
  // of its modifiers that no other hotkey on the key has, with every lock combination.
  std::vector<unsigned int> hold_states(::KeyCode keycode, unsigned int modifiers) const {
    std::vector<unsigned int> states;
    for (unsigned int part = modifiers;; part = (part - 1) & modifiers) {
      const bool registered =
          std::ranges::any_of(grabs_, [&](const Grab& g) { return g.keycode == keycode && g.modifiers == part; });
      if (!registered)
        for (unsigned int extra : lock_combinations()) states.push_back(part | extra);
      if (part == 0) break;
    }
    return states;
  }

  void hold(const Grab& grab) {
    auto& held = down_[grab.keycode] = {grab.hotkey, {}};
    if (!raw_releases_) return;
    held.extra_states = hold_states(grab.keycode, grab.modifiers);
    // Another program may hold some of these: the repeats in those states go there, as before.
    X11ErrorTrap trap(display_);
    for (unsigned int state : held.extra_states)
      XGrabKey(display_, grab.keycode, state, root_, False, GrabModeAsync, GrabModeSync);
    trap.sync();
  }

  // Ends a hold's own grabs; a state a registration has taken since (Escape's, say, on the same key)
  // stays grabbed for it.
  std::map<::KeyCode, Held>::iterator let_go(std::map<::KeyCode, Held>::iterator held) {
    const ::KeyCode keycode = held->first;
    const auto states = std::move(held->second.extra_states);
    auto next = down_.erase(held);
    if (!states.empty()) {
      X11ErrorTrap trap(display_);
      for (unsigned int state : states)
        if (!state_in_use(keycode, state, nullptr)) XUngrabKey(display_, keycode, state, root_);
      trap.sync();
    }
    return next;
  }

  // Handlers run on their own thread, so one that waits (for a lock held by a caller of
  // register_hotkey, say) never stops the X thread from serving that caller.
  void queue_dispatch(Dispatch dispatch) {
    {
      std::lock_guard lock(dispatch_->mutex);
      dispatch_->pending.push_back(dispatch);
    }
    dispatch_->ready.notify_all();
  }

  // The handlers' queue, shared with their thread: a handler that drops the service's last owner
  // leaves the thread this queue alone, and the thread touches nothing else once it is stopped.
  struct DispatchQueue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Dispatch> pending;
    bool stopping = false;
  };

  static void dispatch_loop(DispatchQueue& queue, X11GlobalShortcutService* service) {
    for (;;) {
      Dispatch next;
      {
        std::unique_lock lock(queue.mutex);
        queue.ready.wait(lock, [&] { return !queue.pending.empty() || queue.stopping; });
        if (queue.stopping) return;
        next = queue.pending.front();
        queue.pending.pop_front();
      }
      if (next.settled)
        next.settled();
      else
        service->deliver(next.hotkey, next.state);
    }
  }

  std::unique_ptr<X11EventThread> x_;
  Display* display_;
  std::shared_ptr<OwnKeyEvents> own_;
  std::size_t own_reader_;
  std::optional<RawKeyEvents> raw_releases_;
  Window root_ = 0;
  unsigned int alt_mask_ = Mod1Mask;
  unsigned int super_mask_ = Mod4Mask;
  unsigned int num_lock_mask_ = Mod2Mask;

  // Owned by the X thread.
  std::vector<Grab> grabs_;
  std::map<::KeyCode, Held> down_;
  bool keyboard_taken_ = false;  // a key grab's hold of the whole keyboard goes on
  ::KeyCode grab_key_ = 0;       // the key whose press began it

  std::shared_ptr<DispatchQueue> dispatch_ = std::make_shared<DispatchQueue>();
  std::thread dispatch_thread_;
};

}  // namespace

Result<std::shared_ptr<GlobalShortcutService>> make_global_shortcut_service(std::shared_ptr<OwnKeyEvents> own) {
  auto x = X11EventThread::open();
  if (!x) return fail("Global shortcuts are unavailable: " + x.error());
  return std::shared_ptr<GlobalShortcutService>(
      std::make_shared<X11GlobalShortcutService>(std::move(*x), std::move(own)));
}

}  // namespace app_lib::platform::linux
