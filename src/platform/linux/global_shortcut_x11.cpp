#include "platform/linux/global_shortcut_x11.h"

#include <algorithm>
#include <atomic>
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
    keyboard_ = core_keyboard(display_);
    read_modifier_masks();
    dispatch_thread_ = std::thread([this, queue = dispatch_] { dispatch_loop(*queue, this); });
    x_->start({.event = [this](XEvent& event) { handle_event(event); },
               .keymap_changed = [this] { keymap_changed(); },
               .stopping = [this] { job_stopping(); },
               .continued = [this] { job_continued(); }});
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
      // A hold of it goes on to its key's release, its repeats kept from the focus, and is told to
      // nobody: its registration has gone.
      for (auto& [keycode, held] : down_)
        if (held.hotkey == hotkey) held.reported = false;
      ungrab_keys(*it);
      grabs_.erase(it);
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

  // Each answer lets the server hand over the next key that waited behind the grab, before it
  // answers a later round trip: once a round trip brings no key, none is left.
  void settle() override {
    for (;;) {
      const auto read = key_events_read_.load();
      auto settled = std::make_shared<std::promise<void>>();
      auto done = settled->get_future();
      x_->after_round_trip([this, settled] {
        queue_dispatch({{}, ShortcutState::Released, [settled] { settled->set_value(); }});
      });
      // A service that stops first drops the promise, which ends the wait too.
      done.wait();
      if (key_events_read_.load() == read) return;
    }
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

  // A hotkey whose key is down, with every state its key code stays grabbed in until the user lets
  // go of it: its registration's, and those that keep its repeats here when the modifiers go up
  // first. The registration may go meanwhile, or move to another key with a new layout.
  struct Held {
    Hotkey hotkey;
    std::vector<unsigned int> states;
    bool reported = true;  // false once its registration has gone
  };

  struct Dispatch {
    Hotkey hotkey;
    ShortcutState state;
    std::function<void()> settled;  // instead of an event: called once those before it are delivered
    std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now();  // when the user's key went down or up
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
    return held != down_.end() && std::ranges::find(held->second.states, state) != held->second.states.end();
  }

  VoidResult grab_keys(Grab& grab) {
    grab = resolve(grab.hotkey);
    if (grab.keycode == 0)
      return fail("Failed to register hotkey " + format_hotkey(grab.hotkey) + ": the key is not on this keyboard");
    if (stopped_) return {};  // grabbed when the program goes on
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
    if (!stopped_) {
      X11ErrorTrap trap(display_);
      for (unsigned int state : grab.states)
        if (!state_in_use(grab.keycode, state, &grab)) XUngrabKey(display_, grab.keycode, state, root_);
      trap.sync();
    }
    grab.keycode = 0;
    grab.states.clear();
  }

  // The layout or the keyboard changed, or only the device the keys come from (every switch between
  // the user's keyboard and a program's synthetic keys is announced so). A registration whose key
  // code or modifier states really moved is grabbed at its new place, for the presses from now on;
  // a hold goes on where its key is, to that key code's own release.
  void keymap_changed() {
    read_modifier_masks();
    std::vector<std::size_t> moved;
    for (std::size_t i = 0; i < grabs_.size(); ++i) {
      const Grab now = resolve(grabs_[i].hotkey);
      if (now.keycode != grabs_[i].keycode || now.modifiers != grabs_[i].modifiers || now.states != grabs_[i].states)
        moved.push_back(i);
    }
    // All given back first: two hotkeys may have swapped their keys.
    for (std::size_t i : moved) ungrab_keys(grabs_[i]);
    for (std::size_t i : moved)
      if (auto grabbed = grab_keys(grabs_[i]); !grabbed)
        logging::warn(kTarget, "Re-registering a hotkey after a keyboard change failed: {}", grabbed.error());
  }

  // The process is about to stop (job control): nothing of the keyboard may stay taken while it
  // cannot answer. The holds go on, and end at their keys' releases, read once it goes on.
  void job_stopping() {
    stopped_ = true;
    X11ErrorTrap trap(display_);
    for (const Grab& grab : grabs_)
      for (unsigned int state : grab.states) XUngrabKey(display_, grab.keycode, state, root_);
    for (const auto& [keycode, held] : down_)
      for (unsigned int state : held.states) XUngrabKey(display_, keycode, state, root_);
    // Every grab of ours ends, one not read yet too.
    XUngrabKeyboard(display_, CurrentTime);
    trap.sync();
    keyboard_let_go();
  }

  void job_continued() {
    stopped_ = false;
    for (Grab& grab : grabs_)
      if (auto grabbed = grab_keys(grab); !grabbed)
        logging::warn(kTarget, "Taking a hotkey back after the program went on failed: {}", grabbed.error());
    X11ErrorTrap trap(display_);
    for (const auto& [keycode, held] : down_)
      for (unsigned int state : held.states)
        XGrabKey(display_, keycode, state, root_, False, GrabModeAsync, GrabModeSync);
    trap.sync();
  }

  // What becomes of a key event read while the keyboard is taken: it stays here, the keyboard
  // frozen again at the next one, or it goes on to the focused program, which ends the grab.
  enum class Answer { Keep, HandBack };

  void handle_event(XEvent& event) {
    if (event.type == KeyPress || event.type == KeyRelease) {
      ++key_events_read_;
      const Answer answer = event.type == KeyPress ? key_pressed(event.xkey) : key_released(event.xkey);
      answer_key_event(event.xkey, answer);
    } else if (raw_releases_ && raw_releases_->devices_changed(event)) {
      keyboard_ = core_keyboard(display_);
    } else if (auto key = raw_releases_ ? raw_releases_->read(display_, event) : std::nullopt; key && !key->pressed) {
      // Another master keyboard's keys are neither grabbed here nor held.
      if (keyboard_ && key->keyboard != keyboard_) return;
      // Raw events never come to the client that holds the keyboard they went through: whatever grab
      // there was has ended by the time this key went up.
      keyboard_let_go();
      // The paste's own release of a key the user holds ends nothing.
      if (own_ && own_->take(own_reader_, key->code, false)) return;
      released(static_cast<::KeyCode>(key->code), x_->when(key->time));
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
    queue_dispatch({grab->hotkey, ShortcutState::Pressed, {}, x_->when(key.time)});
    return Answer::Keep;
  }

  // The hotkey's own release ends its hold and stays here; any other, the paste's own release of a
  // held key too, goes on to the focus.
  Answer key_released(const XKeyEvent& key) {
    const auto keycode = static_cast<::KeyCode>(key.keycode);
    if (!down_.contains(keycode) || (raw_releases_ && own_ && own_->take(own_reader_, keycode, false)))
      return Answer::HandBack;
    released(keycode, x_->when(key.time));
    return Answer::Keep;
  }

  // The one place that answers a key event. While a hotkey is held the keyboard is frozen at every
  // key event this program reads, for every program, until it says what becomes of that event, and
  // the server applies an answer to this program's newest grab unless it is stamped earlier than
  // that grab began. So each event of a grab still going on gets exactly one answer, with its own
  // time; the release that ends the grab gets none, since the next grab may have begun in the same
  // millisecond (keys a keyboard reports together) and would take it for its own.
  void answer_key_event(const XKeyEvent& key, Answer answer) {
    if (!raw_releases_ || stopped_) return;  // grabbed without freezing, or not grabbed at all
    if (keyboard_taken_ && key.type == KeyRelease && key.keycode == grab_key_) {
      // The grab began at this key's press and ends at its release, whatever becomes of it here.
      keyboard_let_go();
      return;
    }
    XAllowEvents(display_, answer == Answer::Keep ? SyncKeyboard : ReplayKeyboard, key.time);
    if (answer == Answer::HandBack) {
      keyboard_let_go();
    } else if (!keyboard_taken_ && key.type == KeyPress) {
      keyboard_taken_ = true;
      grab_key_ = static_cast<::KeyCode>(key.keycode);
      if (own_) own_->keyboard_frozen(true);
    }
    XFlush(display_);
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

  void released(::KeyCode keycode, std::chrono::steady_clock::time_point at) {
    auto it = down_.find(keycode);
    if (it == down_.end()) return;
    const Hotkey hotkey = it->second.hotkey;
    const bool reported = it->second.reported;
    let_go(it);
    if (reported) queue_dispatch({hotkey, ShortcutState::Released, {}, at});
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
    auto& held = down_[grab.keycode] = {grab.hotkey, grab.states};
    if (!raw_releases_) return;
    const auto extra = hold_states(grab.keycode, grab.modifiers);
    held.states.insert(held.states.end(), extra.begin(), extra.end());
    if (stopped_) return;
    // Another program may hold some of these: the repeats in those states go there, as before.
    X11ErrorTrap trap(display_);
    for (unsigned int state : extra) XGrabKey(display_, grab.keycode, state, root_, False, GrabModeAsync, GrabModeSync);
    trap.sync();
  }

  // Ends a hold's grabs; a state a registration has (its own, or Escape's taken since on the same
  // key) stays grabbed for it.
  void let_go(std::map<::KeyCode, Held>::iterator held) {
    const ::KeyCode keycode = held->first;
    const auto states = std::move(held->second.states);
    down_.erase(held);
    if (!states.empty() && !stopped_) {
      X11ErrorTrap trap(display_);
      for (unsigned int state : states)
        if (!state_in_use(keycode, state, nullptr)) XUngrabKey(display_, keycode, state, root_);
      trap.sync();
    }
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
        service->deliver(next.hotkey, next.state, next.at);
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
  int keyboard_ = 0;             // the master keyboard the grabs are on
  bool stopped_ = false;         // job control has stopped the process: nothing is grabbed

  std::shared_ptr<DispatchQueue> dispatch_ = std::make_shared<DispatchQueue>();
  std::thread dispatch_thread_;

 public:
  std::atomic<std::uint64_t> key_events_read_ = 0;
};

}  // namespace

std::uint64_t key_events_read(const GlobalShortcutService& service) {
  const auto* x11 = dynamic_cast<const X11GlobalShortcutService*>(&service);
  return x11 ? x11->key_events_read_.load() : 0;
}

Result<std::shared_ptr<GlobalShortcutService>> make_global_shortcut_service(std::shared_ptr<OwnKeyEvents> own) {
  auto x = X11EventThread::open();
  if (!x) return fail("Global shortcuts are unavailable: " + x.error());
  return std::shared_ptr<GlobalShortcutService>(
      std::make_shared<X11GlobalShortcutService>(std::move(*x), std::move(own)));
}

}  // namespace app_lib::platform::linux
