/*
 * Copies the shared pointers of the simulated pieces into one record, so that a test scripting a
 * piece through this object changes the very piece the record names.
 */
#include "platform/sim/backends.h"

namespace app_lib::platform::sim {

Backends SimBackends::record() const {
  Backends b;
  b.audio_host = audio_host;
  b.clipboard = clipboard;
  b.primary_selection = primary_selection;
  b.paste_keys = paste_keys;
  b.input_sources = input_sources;
  b.frontmost = frontmost;
  b.accessibility = accessibility;
  b.global_shortcuts = std::shared_ptr<GlobalShortcutService>(global_shortcuts);
  b.key_monitor = key_monitor;
  b.window_hints = window_hints;
  b.click_intercept = click_intercept;
  b.indicator = indicator;
  b.permissions = permissions;
  return b;
}

// Each call builds a new record, so a piece replaced in this object is handed over only by another
// install.
void SimBackends::install() const { install_backends(record()); }

}  // namespace app_lib::platform::sim
