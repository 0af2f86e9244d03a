#include "escape_cancel_notification/window.h"

namespace app_lib::escape_cancel_notification {
VoidResult ensure_escape_cancel_notification_window(shell::AppHandle& app) {
  if (app.get_window("escape-cancel-notification")) return {};
  shell::WindowOptions options;
  options.label = "escape-cancel-notification";
  options.url_fragment = "escape-cancel-notification";
  options.visible = false;
  options.focus = false;
  options.decorations = false;
  options.skip_taskbar = true;
  options.always_on_top = true;
  options.width = 360;
  options.height = 120;
  auto window = app.create_window(options);
  if (!window) return fail(window.error());
  return {};
}
}  // namespace app_lib::escape_cancel_notification
