/*
 * Translates the configuration's definition of the main window into the options the shell makes
 * windows from, mostly field by field.
 */
#include "shell/main_window_options.h"

namespace app_lib::shell {

WindowOptions main_window_options(const config::MainWindowConfig& def) {
  WindowOptions o;
  o.label = def.label;
  o.url_fragment = "";
  o.title = def.title;
  o.width = def.width;
  o.height = def.height;
  // A position needs both coordinates; x alone leaves it unset.
  if (def.x && def.y) o.position = Point{*def.x, *def.y};
  o.visible = def.visible;
  o.focus = def.focus;
  o.focusable = def.focusable;
  o.decorations = def.decorations;
  o.resizable = def.resizable;
  o.transparent = def.transparent;
  o.always_on_top = def.always_on_top;
  o.skip_taskbar = def.skip_taskbar;
  o.visible_on_all_workspaces = def.visible_on_all_workspaces;
  o.shadow = def.shadow;
  o.accept_first_mouse = def.accept_first_mouse;
  o.background = std::array<unsigned char, 4>{def.background[0], def.background[1], def.background[2],
                                              def.background[3]};
  // Only the exact text "disabled" sets this; other values leave throttling on.
  o.disable_background_throttling = def.background_throttling == "disabled";
  return o;
}

}  // namespace app_lib::shell
