#pragma once
#include <memory>

#include "shell/plugin.h"

namespace app_lib::hotkey {

// Managed state with the shared hotkey bindings and whether the modifier listener runs.
class HotkeyState {
 public:
  HotkeyState();
  ~HotkeyState();
  struct Impl;
  std::unique_ptr<Impl> impl;
};

// The global-shortcut service registered first at start-up.
std::unique_ptr<shell::Plugin> plugin(std::shared_ptr<HotkeyState> state);

}  // namespace app_lib::hotkey
