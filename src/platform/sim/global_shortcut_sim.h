#pragma once
// Scripted global shortcuts for tests: records what is grabbed, refuses what a test says is
// taken or failing, and delivers presses and releases on the calling thread.
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/global_shortcut.h"

namespace app_lib::platform::sim {

class SimGlobalShortcutService : public GlobalShortcutService {
 public:
  // Delivers an event as the service would: the hotkey's own handler, then the common one.
  // Returns false when the hotkey is not registered (nothing is delivered).
  bool press(const Hotkey& hotkey);
  bool release(const Hotkey& hotkey);
  bool press(std::string_view accelerator);
  bool release(std::string_view accelerator);

  // Held by "another program": every registration of it fails.
  void mark_taken(const Hotkey& hotkey);
  // The next grabs or releases of keys fail with these texts, one each, in order; an empty text
  // lets its call go through.
  void fail_next_registers(std::vector<std::string> errors);
  void fail_next_unregisters(std::vector<std::string> errors);

  // The next successful grab of the hotkey presses it as soon as it is taken, before the
  // registration returns: the user was quicker than the registration.
  void press_once_grabbed(const Hotkey& hotkey);

  // Every grab and release of a key, in order: "register Ctrl+Shift+Space", "unregister Escape", ...
  std::vector<std::string> calls();
  std::vector<Hotkey> registered();

 protected:
  VoidResult grab(const Hotkey& hotkey) override;
  VoidResult ungrab(const Hotkey& hotkey) override;

 private:
  std::mutex mutex_;
  std::vector<Hotkey> grabbed_;
  std::vector<Hotkey> taken_;
  std::deque<std::string> register_errors_;
  std::deque<std::string> unregister_errors_;
  std::vector<std::string> calls_;
  std::vector<Hotkey> press_when_grabbed_;
};

}  // namespace app_lib::platform::sim
