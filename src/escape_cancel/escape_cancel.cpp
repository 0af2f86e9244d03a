/*
 * Lets the user cancel by pressing Escape twice. Enabling tries to take Escape as a global
 * shortcut and, when that fails twice, only watches the key through the key monitor; both sources
 * end in `pressed`, where the tracker decides whether a press opens the window, cancels or is
 * ignored. `lifecycle_` is read and changed under the lifecycle lock, while the key callbacks go
 * by atomics and never take that lock. A note's hide timer carries the token of its press and does
 * nothing once the token has moved on. Background threads and callbacks hold weak pointers, so the
 * object has to be owned by a shared pointer.
 */
#include "escape_cancel/escape_cancel.h"

#include <thread>

#include "escape_cancel_notification/notification.h"
#include "hotkey/hotkey_state.h"
#include "base/logging.h"
#include "platform/key_event_time.h"

namespace app_lib::escape_cancel {
namespace {

constexpr std::string_view kTarget = "app_lib::escape_cancel";
constexpr std::string_view kMonitorFailed =
    "Failed to start the Escape key monitor. Check that the X display supports XInput 2.";

// Holds the lifecycle lock for its scope. A poisoned lock is logged and the state is used as it
// was left, so one failed holder does not end Escape cancelling for the rest of the process.
class LifecycleGuard {
 public:
  explicit LifecycleGuard(PoisonMutex& mutex) : guard_(mutex) {
    if (guard_.poisoned()) logging::error(kTarget, "Escape cancel lifecycle lock was poisoned; recovering state");
  }

 private:
  PoisonGuard guard_;
};

}  // namespace

EscapeCancel::EscapeCancel(EscapeCancelDeps deps) : deps_(std::move(deps)) {}

// Waits while an enable or disable is under way, since both keep the lock through their calls to
// the shortcut service.
bool EscapeCancel::enabled() {
  LifecycleGuard lock(lifecycle_mutex_);
  return lifecycle_.enabled;
}

bool EscapeCancel::hotkey_registered() {
  LifecycleGuard lock(lifecycle_mutex_);
  return lifecycle_.hotkey_registered;
}

EscapeCancelMode EscapeCancel::mode() {
  LifecycleGuard lock(lifecycle_mutex_);
  return lifecycle_.mode;
}

// The callback holds the object weakly, so a registration that outlasts it does nothing. The app
// is kept as a plain pointer and must outlive the registration.
VoidResult EscapeCancel::register_shortcut(shell::AppHandle& app, platform::GlobalShortcutService& service) {
  std::weak_ptr<EscapeCancel> weak = weak_from_this();
  shell::AppHandle* handle = &app;
  return service.register_hotkey(kEscapeHotkey, [weak, handle](const platform::Hotkey&, platform::ShortcutState s) {
    if (auto self = weak.lock()) self->on_shortcut(*handle, s);
  });
}

VoidResult EscapeCancel::try_unregister(platform::GlobalShortcutService& service) {
  return service.unregister_hotkey(kEscapeHotkey);
}

// Answers whether Escape was released, after at most two tries with no pause between them. Callers
// store the negated answer in `hotkey_registered`, so that flag means "may still be held" rather
// than "registered by this enable".
bool EscapeCancel::unregister_shortcut(platform::GlobalShortcutService& service) {
  auto first = try_unregister(service);
  if (first) return true;
  logging::error(kTarget, "Failed to unregister Escape cancel global shortcut; retrying once: {}", first.error());
  auto second = try_unregister(service);
  if (second) return true;
  logging::error(kTarget, "Failed to unregister Escape cancel global shortcut after retry; Escape may remain captured: {}",
                 second.error());
  return false;
}

// Adds the listener once and leaves it in place; `monitor_active_` decides later whether its
// events count. `enable` calls this with the lifecycle lock held. After a failure
// `monitor_installed_` stays false, so the next fallback tries again.
VoidResult EscapeCancel::ensure_key_monitor(shell::AppHandle& app) {
  if (monitor_installed_) return {};
  auto monitor = deps_.key_monitor(app);
  if (!monitor) return fail(std::string(kMonitorFailed));
  std::weak_ptr<EscapeCancel> weak = weak_from_this();
  auto added = monitor->add_listener([weak](const platform::RawKeyEvent& event) {
    if (auto self = weak.lock()) self->on_monitored_key(event);
  });
  if (!added) return fail(std::string(kMonitorFailed));
  monitor_installed_ = true;
  return {};
}

VoidResult EscapeCancel::enable(shell::AppHandle& app) {
  LifecycleGuard lock(lifecycle_mutex_);
  shell::AppHandle* none = nullptr;
  // Keeps the first app handle given and ignores later ones. The monitor's events carry no app, so
  // `on_monitored_key` takes it from here.
  app_.compare_exchange_strong(none, &app);
  // A second enable changes nothing: the tracker and the token of the running session must survive
  // it.
  if (lifecycle_.enabled) return {};

  tracker_.reset();
  token_.store(0);
  auto service = deps_.shortcuts(app);

  // An earlier disable may have failed to release the key. Clean that up before registering again;
  // if it still fails, the flag stays true and the registration is tried anyway.
  if (lifecycle_.hotkey_registered) lifecycle_.hotkey_registered = !unregister_shortcut(*service);

  // Records the mode that worked. `lifecycle_.enabled` serves callers that hold the lock,
  // `enabled_flag_` the key callbacks that do not.
  auto turn_on = [&](EscapeCancelMode mode) {
    lifecycle_.enabled = true;
    lifecycle_.mode = mode;
    enabled_flag_.store(true);
  };

  // On before the key is taken: a press that comes as soon as it is (the user quicker than the
  // registration's round trip) counts.
  enabled_flag_.store(true);
  auto first = register_shortcut(app, *service);
  if (first) {
    lifecycle_.hotkey_registered = true;
    turn_on(EscapeCancelMode::GlobalShortcut);
    return {};
  }
  logging::warn(kTarget, "Failed to register Escape cancel global shortcut; retrying after stale cleanup: {}",
                first.error());
  // This runs even when no registration is on record, because the failure may come from a stale
  // one. Should the release fail too, the flag turns true and a later disable tries again, even in
  // key monitor mode.
  lifecycle_.hotkey_registered = !unregister_shortcut(*service);
  auto second = register_shortcut(app, *service);
  if (second) {
    lifecycle_.hotkey_registered = true;
    turn_on(EscapeCancelMode::GlobalShortcut);
    return {};
  }
  logging::warn(kTarget, "Failed to register Escape cancel global shortcut after retry; falling back to the key monitor: {}",
                second.error());

  // The fallback only watches: X11 cannot take Escape from the focused program through XInput 2,
  // so other programs still receive it in this mode. There is no secure-input flag on X11 to warn of.
  auto monitor = ensure_key_monitor(app);
  if (monitor) {
    monitored_escape_down_.store(false);
    monitor_active_.store(true);
    turn_on(EscapeCancelMode::KeyMonitor);
    return {};
  }
  // Neither way worked, so the early `enabled_flag_` is taken back. `enabled` has to be false
  // before the retry thread looks at it, or that thread would stop without releasing the key.
  lifecycle_.enabled = false;
  lifecycle_.mode = EscapeCancelMode::Inactive;
  enabled_flag_.store(false);
  tracker_.reset();
  if (lifecycle_.hotkey_registered) spawn_unregister_retry(service);
  return fail("Escape cancel unavailable after hotkey registration failed (" + first.error() + "; retry: " +
              second.error() + ") and key monitor fallback failed (" + monitor.error() + ")");
}

// Safe to call when already off: the lifecycle part is skipped, but a note still on screen is
// hidden and its timer made stale.
void EscapeCancel::disable(shell::AppHandle& app) {
  LifecycleGuard lock(lifecycle_mutex_);
  if (lifecycle_.enabled) {
    lifecycle_.enabled = false;
    enabled_flag_.store(false);
    if (lifecycle_.mode == EscapeCancelMode::KeyMonitor) monitor_active_.store(false);
    // Goes by the flag and not by the mode, since a failed cleanup in `enable` can leave the key
    // held while the monitor is in use.
    if (lifecycle_.hotkey_registered) {
      auto service = deps_.shortcuts(app);
      if (unregister_shortcut(*service))
        lifecycle_.hotkey_registered = false;
      else
        spawn_unregister_retry(service);
    }
    lifecycle_.mode = EscapeCancelMode::Inactive;
    tracker_.reset();
  }
  invalidate_notification(app);
}

// Tries once a second, up to `kUnregisterRetryAttempts` times, to release a key that `disable` or
// a failed `enable` could not. The first try comes after the first sleep, when the caller has
// normally let go of the lock.
void EscapeCancel::spawn_unregister_retry(std::shared_ptr<platform::GlobalShortcutService> service) {
  std::weak_ptr<EscapeCancel> weak = weak_from_this();
  deps_.start_thread([weak, service] {
    for (int attempt = 1; attempt <= kUnregisterRetryAttempts; ++attempt) {
      auto self = weak.lock();
      if (!self) return;
      // Copies the sleep function and drops the strong reference, so a sleeping thread does not
      // keep the object alive. The copy is needed because the object, and `deps_` with it, may be
      // gone during the sleep.
      auto sleep = self->deps_.sleep;
      self.reset();
      sleep(std::chrono::seconds(1));
      self = weak.lock();
      if (!self) return;
      // The shortcut service does its work on its own thread, never the main thread, so the
      // lifecycle lock can be held across the attempt: the check, the release and the update of
      // `hotkey_registered` stay one step that no enable or disable can split.
      LifecycleGuard lock(self->lifecycle_mutex_);
      // Once enabled again, the registration belongs to the new session, and releasing it here
      // would take Escape away from that session. With the flag false there is nothing left to
      // release.
      if (self->lifecycle_.enabled || !self->lifecycle_.hotkey_registered) {
        logging::info(kTarget,
                      "Stopping Escape cancel unregister retry because lifecycle changed: enabled={}, hotkey_registered={}",
                      self->lifecycle_.enabled, self->lifecycle_.hotkey_registered);
        return;
      }
      auto result = self->try_unregister(*service);
      if (result) {
        self->lifecycle_.hotkey_registered = false;
        logging::info(kTarget, "Unregistered Escape cancel global shortcut on background retry attempt {}", attempt);
        return;
      }
      logging::error(kTarget, "Background retry {}/{} failed to unregister Escape cancel global shortcut: {}", attempt,
                     kUnregisterRetryAttempts, result.error());
    }
    logging::error(kTarget,
                   "Failed to unregister Escape cancel global shortcut after {} background retry attempts; Escape may "
                   "remain captured until Escape cancel is enabled again",
                   kUnregisterRetryAttempts);
  });
}

void EscapeCancel::on_shortcut(shell::AppHandle& app, platform::ShortcutState state) {
  // A registration that could not be released still delivers presses after a disable; this check
  // drops them.
  if (!enabled_flag_.load()) return;
  if (state == platform::ShortcutState::Released) {
    tracker_.released();
    return;
  }
  pressed(app, deps_.key_event_ms());
}

// Runs for keys of the whole desktop, also while the monitor mode is off. The down flag is updated
// before the mode is checked, so it keeps following the key. A held key that sends press, press,
// press, release gets past the exchange once.
void EscapeCancel::on_monitored_key(const platform::RawKeyEvent& event) {
  if (event.key != platform::keyboard::kEscape) return;
  if (!event.pressed) {
    monitored_escape_down_.store(false);
    if (monitor_active_.load() && enabled_flag_.load()) tracker_.released();
    return;
  }
  // A press while the key is already down is the key repeating.
  if (monitored_escape_down_.exchange(true)) return;
  if (!monitor_active_.load() || !enabled_flag_.load()) return;
  auto* app = app_.load();
  if (!app) return;
  pressed(*app, deps_.key_event_ms());
}

void EscapeCancel::pressed(shell::AppHandle& app, std::uint64_t pressed_ms) {
  switch (tracker_.pressed(pressed_ms)) {
    case EscapePressOutcome::FirstPress: {
      // `fetch_add` answers the old value, so one is added to get this press's own token: from 4
      // the token becomes 5, and its timer hides the note only while `token_` is still 5.
      const std::uint64_t token = token_.fetch_add(1) + 1;
      app.emit("escape-cancel-first-press", nullptr);
      // The window for the second press runs from the user's press; a press read only once it
      // has passed shows no note (a second press would start a new one).
      const std::uint64_t now = deps_.now_ms();
      // The times are unsigned, so a press stamped later than `now` counts as 0 ms ago instead of
      // wrapping to a huge age.
      const auto ago = std::chrono::milliseconds(now > pressed_ms ? now - pressed_ms : 0);
      const auto window = std::chrono::milliseconds(kCancelWindowMs);
      if (ago >= window) {
        logging::warn(kTarget, "Escape press read {} ms after it came; its note is not shown", ago.count());
        return;
      }
      if (auto shown = deps_.show_notification(app, token, ago); !shown)
        logging::warn(kTarget, "Failed to show Escape cancel notification: {}", shown.error());
      // What is left of the window is above zero here. For a press read 40 ms late, the note is
      // hidden after the window less 40 ms, so it goes when the window counted from the key press
      // ends.
      schedule_notification_hide(app, token, window - ago);
      return;
    }
    case EscapePressOutcome::Cancel:
      // The note goes before the cancel request is sent, and the raised token stops the first
      // press's timer from acting later.
      invalidate_notification(app);
      app.emit("recording-cancel-requested", nullptr);
      return;
    case EscapePressOutcome::Ignore: return;
  }
}

// Raises the token before hiding, so a timer that wakes meanwhile finds its token outdated. A
// failed hide is only logged, as the cancel or disable must go on.
void EscapeCancel::invalidate_notification(shell::AppHandle& app) {
  token_.fetch_add(1);
  if (auto hidden = deps_.hide_notification(app); !hidden)
    logging::warn(kTarget, "Failed to hide Escape cancel notification: {}", hidden.error());
}

void EscapeCancel::schedule_notification_hide(shell::AppHandle& app, std::uint64_t token,
                                              std::chrono::milliseconds after) {
  std::weak_ptr<EscapeCancel> weak = weak_from_this();
  shell::AppHandle* handle = &app;
  // As in the unregister retry, only the copied sleep function is held while waiting.
  deps_.start_thread([weak, handle, token, after] {
    auto self = weak.lock();
    if (!self) return;
    auto sleep = self->deps_.sleep;
    self.reset();
    sleep(after);
    self = weak.lock();
    // A later first press, a cancel or a disable has moved the token on, and the note on screen,
    // if there is one, is no longer this timer's to hide.
    if (!self || self->token_.load() != token) return;
    if (auto hidden = self->deps_.hide_notification(*handle); !hidden)
      logging::warn(kTarget, "Failed to hide Escape cancel notification after timeout: {}", hidden.error());
  });
}

namespace {

// Whole milliseconds, rounded down: 12.7 ms gives 12. A time before `start` gives 0, because a
// negative count would turn into a huge unsigned one; a key event can be older than the first use
// of this object.
std::uint64_t ms_since(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point at) {
  if (at <= start) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(at - start).count());
}

}  // namespace

EscapeCancel& process_escape_cancel() {
  // Both clocks below count from this one start, which lets `pressed` subtract a key event's time
  // from the current time. Being static, it is usable in the lambdas without a capture.
  static const auto start = std::chrono::steady_clock::now();
  // Held by a shared pointer because `weak_from_this` gives an empty pointer otherwise, and the
  // callbacks would then do nothing.
  static auto instance = std::make_shared<EscapeCancel>(EscapeCancelDeps{
      .shortcuts = [](shell::AppHandle& app) -> std::shared_ptr<platform::GlobalShortcutService> {
        auto* state = app.try_state<hotkey::HotkeyState>();
        if (state) return state->shortcut_service();
        return hotkey::HotkeyState().shortcut_service();
      },
      .key_monitor = [](shell::AppHandle& app) -> std::shared_ptr<platform::KeyMonitor> {
        auto* state = app.try_state<hotkey::HotkeyState>();
        // Without the hotkey state there is no monitor, and `ensure_key_monitor` reports the null
        // as a failed start.
        return state ? state->key_monitor() : nullptr;
      },
      .now_ms = [] { return ms_since(start, std::chrono::steady_clock::now()); },
      .key_event_ms = [] { return ms_since(start, platform::key_event_time()); },
      .sleep = [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); },
      .start_thread = [](std::function<void()> work) { std::thread(std::move(work)).detach(); },
      .show_notification = escape_cancel_notification::show_escape_cancel_notification,
      .hide_notification = escape_cancel_notification::hide_escape_cancel_notification_window,
  });
  return *instance;
}

}  // namespace app_lib::escape_cancel
