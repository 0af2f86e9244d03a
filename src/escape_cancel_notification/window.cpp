#include "escape_cancel_notification/window.h"

#include "escape_cancel_notification/notification.h"
#include "aux_window/aux_window.h"

namespace app_lib::escape_cancel_notification {

using aux_window::kEscapeCancelNotification;

VoidResult ensure_escape_cancel_notification_window(shell::AppHandle& app) {
  if (app.get_window(kEscapeCancelNotification.label)) return {};
  auto window = aux_window::build_window(app, kEscapeCancelNotification);
  if (!window) return std::unexpected(window.error());
  if (auto ignored = (*window)->set_ignore_cursor_events(true); !ignored) return ignored;
  return aux_window::apply_overlay_window_display_hints(app, kEscapeCancelNotification.label);
}

std::string show_script(std::uint64_t token) {
  const std::string t = std::to_string(token);
  return "window.__VUMO_ESCAPE_CANCEL_NOTIFICATION_TOKEN = " + t +
         ";window.dispatchEvent(new CustomEvent('vumo-escape-cancel-notification-show', { detail: { token: " + t +
         " } }));";
}

VoidResult show_escape_cancel_notification(shell::AppHandle& app, std::uint64_t token) {
  if (auto ensured = ensure_escape_cancel_notification_window(app); !ensured) return ensured;
  auto window = app.get_window(kEscapeCancelNotification.label);
  if (!window) return fail(kEscapeCancelNotification.unavailable_text);
  if (auto placed = aux_window::place_window(app, *window, kEscapeCancelNotification); !placed) {
    return std::unexpected(placed.error());
  }
  app.emit("escape-cancel-notification-show", Json{{"token", token}});
  (void)window->eval(show_script(token));
  if (auto hinted = aux_window::apply_overlay_window_display_hints(app, kEscapeCancelNotification.label);
      !hinted) {
    return hinted;
  }
  return window->show();
}

VoidResult hide_escape_cancel_notification_window(shell::AppHandle& app) {
  auto window = app.get_window(kEscapeCancelNotification.label);
  if (!window) return {};
  app.emit("escape-cancel-notification-hide", Json(nullptr));
  (void)window->eval(kHideScript);
  auto visible = window->is_visible();
  if (!visible || !*visible) return {};
  return window->hide();
}

}  // namespace app_lib::escape_cancel_notification
