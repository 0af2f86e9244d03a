#pragma once
// System-wide shortcuts: a key with a set of modifiers that fires wherever the focus is. The
// service keeps the registrations, refuses a second one of the same hotkey, and delivers the
// pressed and released events to the hotkey's own handler and then to one handler for all
// shortcuts; a backend only grabs and releases keys (linux: X11 key grabs on the root window;
// sim: scripted, for tests).
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
  void set_event_handler(Handler handler);
  // Fails with a clear message when the hotkey is already registered here or held by another
  // program; nothing stays registered after a failure.
  VoidResult register_hotkey(const Hotkey& hotkey, Handler own_handler = {});
  // A hotkey that is not registered here is already free: that succeeds and changes nothing.
  VoidResult unregister_hotkey(const Hotkey& hotkey);
  bool is_registered(const Hotkey& hotkey);
  // Releases every registration and stops delivering events; the process is ending. Later
  // registrations fail.
  void shutdown();

  // The accelerator grammar's text, parsed to its hotkey first.
  VoidResult register_accelerator(std::string_view text);
  VoidResult unregister_accelerator(std::string_view text);

  // Returns once every key event the desktop had for the service before the call (those waiting
  // behind its grab too) has been handled and its handlers have returned: a test's step between two
  // keys.
  virtual void settle() {}

  // The refusal of a hotkey another program holds, the same from every backend.
  static std::string in_use_error(const Hotkey& hotkey);

 protected:
  // A backend's part: take the hotkey's key from the desktop (failing with the message to pass
  // on), give it back, and stop delivering events. Called one at a time.
  virtual VoidResult grab(const Hotkey& hotkey) = 0;
  virtual VoidResult ungrab(const Hotkey& hotkey) = 0;
  virtual void stop() {}
  // Delivers one event of a registered hotkey: its own handler, then the common one, with `at` (when
  // the user's key went down or up) as their key_event_time(). Returns false, delivering nothing,
  // when the hotkey is not registered (any more).
  bool deliver(const Hotkey& hotkey, ShortcutState state,
               std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now());

 private:
  std::mutex registration_mutex_;  // held across a grab or release, so they come one at a time
  std::mutex mutex_;               // the list and the handler; never held while a handler runs
  Handler common_;
  std::vector<std::pair<Hotkey, Handler>> registered_;
  bool shut_down_ = false;
};

}  // namespace app_lib::platform
