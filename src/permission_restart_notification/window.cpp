#include "permission_restart_notification/window.h"

#include "aux_window/aux_window.h"

namespace app_lib::permission_restart_notification {

using aux_window::kPermissionRestartNotification;

VoidResult ensure_window(shell::AppHandle& app) {
  if (app.get_window(kPermissionRestartNotification.label)) return {};
  auto window = aux_window::build_window(app, kPermissionRestartNotification);
  if (!window) return std::unexpected(window.error());
  if (auto hinted = aux_window::apply_overlay_window_display_hints(app, kPermissionRestartNotification.label);
      !hinted) {
    return hinted;
  }
  // The hints make every auxiliary window click-through; this one has buttons.
  return (*window)->set_ignore_cursor_events(false);
}

std::string show_script(const std::string& permission) {
  const std::string j = Json(permission).dump(-1, ' ', false, Json::error_handler_t::replace);
  return "window.__VUMO_PERMISSION_RESTART_PERMISSION = " + j +
         ";window.dispatchEvent(new CustomEvent('vumo-permission-restart-notification-show', { detail: { permission: " +
         j + " } }));";
}

VoidResult show(shell::AppHandle& app, const std::string& permission) {
  if (auto ensured = ensure_window(app); !ensured) return ensured;
  auto window = app.get_window(kPermissionRestartNotification.label);
  if (!window) return fail(kPermissionRestartNotification.unavailable_text);
  if (auto placed = aux_window::place_window(app, *window, kPermissionRestartNotification); !placed) {
    return std::unexpected(placed.error());
  }
  app.emit("permission-restart-notification-show", Json{{"permission", permission}});
  (void)window->eval(show_script(permission));
  if (auto hinted = aux_window::apply_overlay_window_display_hints(app, kPermissionRestartNotification.label);
      !hinted) {
    return hinted;
  }
  if (auto clickable = window->set_ignore_cursor_events(false); !clickable) return clickable;
  return window->show();
}

VoidResult hide(shell::AppHandle& app) {
  auto window = app.get_window(kPermissionRestartNotification.label);
  if (!window) return {};
  app.emit("permission-restart-notification-hide", Json(nullptr));
  (void)window->eval(kHideScript);
  auto visible = window->is_visible();
  if (!visible || !*visible) return {};
  return window->hide();
}

}  // namespace app_lib::permission_restart_notification
