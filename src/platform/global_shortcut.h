#pragma once
// System-wide shortcuts: a key with a set of modifiers that fires wherever the focus is. The
// service registers hotkeys, delivers their pressed and released events to the hotkey's own
// handler and then to one handler for all shortcuts, and parses accelerator text into its hotkey
// value. Backends: linux (X11 key grabs on the root window) and sim (scripted, for tests).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/keyboard.h"
#include "base/result.h"

namespace app_lib::platform {

// The modifiers of a hotkey as this platform resolves them ("CmdOrCtrl" is Control here, "Cmd",
// "Super" and "Meta" the Super keys).
enum HotkeyModifier : std::uint8_t {
  kHotkeyShift = 1 << 0,
  kHotkeyControl = 1 << 1,
  kHotkeyAlt = 1 << 2,
  kHotkeySuper = 1 << 3,
};

struct Hotkey {
  std::uint8_t modifiers = 0;
  keyboard::KeyCode key = 0;
  friend bool operator==(const Hotkey&, const Hotkey&) = default;
};

enum class ShortcutState { Pressed, Released };

// Parses accelerator text: "+"-separated modifiers (Shift, Ctrl/Control, Alt/Option,
// Cmd/Command/Super/Meta, CmdOrCtrl/CommandOrControl; any letter case) and one key last (the
// hotkey tables' key tokens; letters in either case).
Result<Hotkey> parse_accelerator(std::string_view text);

// "Ctrl+Shift+Space": the hotkey written back for messages and logs.
std::string format_hotkey(const Hotkey& hotkey);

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

  VoidResult register_accelerator(std::string_view text);
  VoidResult unregister_accelerator(std::string_view text);
};

}  // namespace app_lib::platform
