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

namespace {

const aux_window::NoteFlow kFlow{kPermissionRestartNotification, ensure_window, "permission-restart-notification-show",
                                 "permission-restart-notification-hide", kHideScript, true};

}  // namespace

VoidResult show(shell::AppHandle& app, const std::string& permission) {
  return aux_window::show_note(app, kFlow, Json{{"permission", permission}}, show_script(permission));
}

VoidResult hide(shell::AppHandle& app) { return aux_window::hide_note(app, kFlow); }

}  // namespace app_lib::permission_restart_notification
