#pragma once
// Escape to cancel: while a dictation records, a first Escape shows the countdown note and a
// second one within 1.5 s of it (by the user's presses, however late they are read) asks for the
// recording to be cancelled. Escape is taken as a global
// shortcut; when that cannot be had, a key monitor watches for it instead.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "escape_cancel/press_logic.h"
#include "platform/global_shortcut.h"
#include "platform/key_monitor.h"
#include "shell/app.h"

namespace app_lib::escape_cancel {

enum class EscapeCancelMode { Inactive, GlobalShortcut, KeyMonitor };

// What Escape cancel runs on; the process uses the real ones, tests fakes with a fake clock.
struct EscapeCancelDeps {
  std::function<std::shared_ptr<platform::GlobalShortcutService>(shell::AppHandle&)> shortcuts;
  std::function<std::shared_ptr<platform::KeyMonitor>(shell::AppHandle&)> key_monitor;
  std::function<std::uint64_t()> now_ms;
  // When the user pressed the key whose event is being handled, on now_ms's clock: the program may
  // read a press well after it came.
  std::function<std::uint64_t()> key_event_ms;
  std::function<void(std::chrono::milliseconds)> sleep;
  // Runs the work on a new detached thread.
  std::function<void(std::function<void()>)> start_thread;
  // The note for the press `ago` before now, whose countdown has that much less to run.
  std::function<VoidResult(shell::AppHandle&, std::uint64_t token, std::chrono::milliseconds ago)> show_notification;
  std::function<VoidResult(shell::AppHandle&)> hide_notification;
};

inline constexpr platform::Hotkey kEscapeHotkey{0, platform::keyboard::kEscape};
inline constexpr int kUnregisterRetryAttempts = 5;

class EscapeCancel : public std::enable_shared_from_this<EscapeCancel> {
 public:
  explicit EscapeCancel(EscapeCancelDeps deps);

  VoidResult enable(shell::AppHandle& app);
  void disable(shell::AppHandle& app);

  // The Escape shortcut's events, from the global shortcut service.
  void on_shortcut(shell::AppHandle& app, platform::ShortcutState state);
  // Every key of the session, from the key monitor of the fallback.
  void on_monitored_key(const platform::RawKeyEvent& event);

  bool enabled();
  bool hotkey_registered();
  EscapeCancelMode mode();
  std::uint64_t notification_token() const { return token_.load(); }
  EscapePressTracker& tracker() { return tracker_; }

 private:
  struct Lifecycle {
    bool enabled = false;
    bool hotkey_registered = false;
    EscapeCancelMode mode = EscapeCancelMode::Inactive;
  };

  // An Escape press at `pressed_ms` (now_ms's clock).
  void pressed(shell::AppHandle& app, std::uint64_t pressed_ms);
  void invalidate_notification(shell::AppHandle& app);
  void schedule_notification_hide(shell::AppHandle& app, std::uint64_t token, std::chrono::milliseconds after);
  VoidResult register_shortcut(shell::AppHandle& app, platform::GlobalShortcutService& service);
  VoidResult try_unregister(platform::GlobalShortcutService& service);
  bool unregister_shortcut(platform::GlobalShortcutService& service);
  void spawn_unregister_retry(std::shared_ptr<platform::GlobalShortcutService> service);
  VoidResult ensure_key_monitor(shell::AppHandle& app);

  EscapeCancelDeps deps_;
  PoisonMutex lifecycle_mutex_;
  Lifecycle lifecycle_;
  EscapePressTracker tracker_;
  std::atomic<bool> enabled_flag_{false};
  std::atomic<std::uint64_t> token_{0};
  std::atomic<shell::AppHandle*> app_{nullptr};
  // The fallback's listener, added once and kept; it acts only while switched on.
  bool monitor_installed_ = false;
  std::atomic<bool> monitor_active_{false};
  std::atomic<bool> monitored_escape_down_{false};
};

// The process's Escape cancel, on the real services.
EscapeCancel& process_escape_cancel();

}  // namespace app_lib::escape_cancel
