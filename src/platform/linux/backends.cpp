/*
 * Builds the desktop's backends in one pass and returns them together by value. The paste keys,
 * global shortcuts and key monitor are all handed the same own-key record, which is how they are
 * tied to each other. Permissions are built from two members filled in earlier, so the order of
 * assignments matters.
 */
#include "platform/linux/backends.h"

#include "platform/linux/accessibility.h"
#include "platform/linux/audio_pulse.h"
#include "platform/linux/click_intercept.h"
#include "platform/linux/clipboard.h"
#include "platform/linux/frontmost.h"
#include "platform/linux/global_shortcut_x11.h"
#include "platform/linux/indicator.h"
#include "platform/linux/input_source_xkb.h"
#include "platform/linux/key_monitor_xi2.h"
#include "platform/linux/paste_xtest.h"
#include "platform/linux/permissions.h"
#include "platform/linux/window_hints.h"

namespace app_lib::platform::linux {

Backends backends(MainThreadRunner run_on_main, std::string identifier) {
  Backends b;
  // The paste's keys, which the key readers must not take for the user's.
  auto own_keys = std::make_shared<OwnKeyEvents>();
  b.audio_host = make_pulse_host();
  b.clipboard = gtk_clipboard();
  b.primary_selection = gtk_primary_selection();
  b.paste_keys = make_paste_keys(own_keys);
  b.input_sources = make_input_sources();
  b.frontmost = make_frontmost();
  b.accessibility = atspi_accessibility();
  b.global_shortcuts = make_global_shortcut_service(own_keys);
  b.key_monitor = make_key_monitor(own_keys);
  b.window_hints = make_window_hints();
  b.click_intercept = make_click_intercept();
  // Both parameters are taken by value and not used again below, so they can be moved.
  b.indicator = make_indicator(std::move(run_on_main), std::move(identifier));
  // Must stay below the paste keys and accessibility assignments, or it would be passed unset
  // members.
  b.permissions = make_permissions(b.paste_keys, b.accessibility);
  return b;
}

}  // namespace app_lib::platform::linux
