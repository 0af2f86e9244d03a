#pragma once
// System-wide shortcuts: a key with a set of modifiers that fires wherever the focus is. The
// service registers hotkeys, delivers their pressed and released events to the hotkey's own
// handler and then to one handler for all shortcuts, and parses accelerator text into its hotkey
// value. Backends: linux (X11 key grabs on the root window) and sim (scripted, for tests).
#include <functional>
#include <string>
#include <string_view>

#include "platform/accelerator.h"
#include "base/result.h"

namespace app_lib::platform {

enum class ShortcutState { Pressed, Released };

class GlobalShortcutService {
 public:
  // Called on the service's own event thread, never on the thread that registers.
  using Handler = std::function<void(const Hotkey&, ShortcutState)>;

  virtual ~GlobalShortcutService() = default;

  // The handler for the events of every registered hotkey (after the hotkey's own handler).
  virtual void set_event_handler(Handler handler) = 0;
  // Fails with a clear message when the hotkey is already registered here or held by another
  // program; nothing stays registered after a failure.
  virtual VoidResult register_hotkey(const Hotkey& hotkey, Handler own_handler = {}) = 0;
  virtual VoidResult unregister_hotkey(const Hotkey& hotkey) = 0;
  virtual bool is_registered(const Hotkey& hotkey) = 0;
  // Releases every registration and stops delivering events; the process is ending.
  virtual void shutdown() {}

  // The accelerator grammar's text, parsed to its hotkey first.
  VoidResult register_accelerator(std::string_view text);
  VoidResult unregister_accelerator(std::string_view text);
};

}  // namespace app_lib::platform
