#pragma once
// Scripted global shortcuts for tests: records what is registered, refuses what a test says is
// taken or failing, and delivers presses and releases on the calling thread.
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/global_shortcut.h"

namespace app_lib::platform::sim {

class SimGlobalShortcutService : public GlobalShortcutService {
 public:
  void set_event_handler(Handler handler) override;
  VoidResult register_hotkey(const Hotkey& hotkey, Handler own_handler = {}) override;
  VoidResult unregister_hotkey(const Hotkey& hotkey) override;
  bool is_registered(const Hotkey& hotkey) override;

  // Delivers an event as the service would: the hotkey's own handler, then the common one.
  // Returns false when the hotkey is not registered (nothing is delivered).
  bool press(const Hotkey& hotkey);
  bool release(const Hotkey& hotkey);
  bool press(std::string_view accelerator);
  bool release(std::string_view accelerator);

  // Held by "another program": every registration of it fails.
  void mark_taken(const Hotkey& hotkey);
  // The next registration or unregistration calls fail with these texts, one each, in order; an
  // empty text lets its call go through.
  void fail_next_registers(std::vector<std::string> errors);
  void fail_next_unregisters(std::vector<std::string> errors);

  // Every call, in order: "register Ctrl+Shift+Space", "unregister Escape", ...
  std::vector<std::string> calls();
  std::vector<Hotkey> registered();

 private:
  bool deliver(const Hotkey& hotkey, ShortcutState state);

  std::mutex mutex_;
  Handler common_;
  std::vector<std::pair<Hotkey, Handler>> registered_;
  std::vector<Hotkey> taken_;
  std::deque<std::string> register_errors_;
  std::deque<std::string> unregister_errors_;
  std::vector<std::string> calls_;
};

}  // namespace app_lib::platform::sim
