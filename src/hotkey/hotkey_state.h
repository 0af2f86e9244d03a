#pragma once
// The managed state of the dictation hotkeys: the shared binding list, the platform services the
// hotkeys run on, and whether the modifier-key listener runs.
#include <memory>
#include <string_view>
#include <vector>

#include "base/poison_lock.h"
#include "hotkey/triggers.h"
#include "platform/global_shortcut.h"
#include "platform/key_monitor.h"
#include "shell/plugin.h"

namespace app_lib::hotkey {

enum class HotkeyAction { Recording, RecordingFormatted };

std::string_view action_id(HotkeyAction action);
std::string_view event_name(HotkeyAction action);          // the press event
std::string_view release_event_name(HotkeyAction action);  // the release event

struct HotkeyBinding {
  OptionalTrigger trigger;
  HotkeyAction action = HotkeyAction::Recording;
  friend bool operator==(const HotkeyBinding&, const HotkeyBinding&) = default;
};

inline constexpr std::string_view kDefaultShortcut = "CmdOrCtrl+Shift+Space";

// The binding list, shared with the modifier-key listener, which reads it on every key event.
struct SharedBindings {
  PoisonMutex mutex;
  std::vector<HotkeyBinding> list;
};

class HotkeyState {
 public:
  HotkeyState();
  ~HotkeyState();

  // The platform pieces the hotkeys use. Tests hand in sim ones; otherwise the plugin's `init`
  // makes the X11 ones.
  void use_platform(std::shared_ptr<platform::GlobalShortcutService> shortcuts,
                    std::shared_ptr<platform::KeyMonitor> keys);
  std::shared_ptr<platform::GlobalShortcutService> shortcut_service() const;
  std::shared_ptr<platform::KeyMonitor> key_monitor() const;

  std::shared_ptr<SharedBindings> bindings() const;

  // Starts the modifier-key listener once per process; returns only once it runs (or failed, in
  // which case a later call tries again).
  VoidResult ensure_modifier_listener_started(shell::AppHandle& app);
  bool modifier_listener_started() const;

  struct Impl;
  std::unique_ptr<Impl> impl;
};

// The global-shortcut service start-up registers first: it registers the default shortcut for the
// recording hotkey and routes every shortcut event to the dictation events.
std::unique_ptr<shell::Plugin> plugin(std::shared_ptr<HotkeyState> state);

}  // namespace app_lib::hotkey
