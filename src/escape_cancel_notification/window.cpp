#include "escape_cancel_notification/window.h"

#include "escape_cancel_notification/notification.h"
#include "aux_window/aux_window.h"

namespace app_lib::escape_cancel_notification {

using aux_window::kEscapeCancelNotification;

VoidResult ensure_escape_cancel_notification_window(shell::AppHandle& app) {
  return aux_window::ensure_note_window(app, kEscapeCancelNotification);
}

std::string show_script(std::uint64_t token) {
  const std::string t = std::to_string(token);
  return aux_window::page_event_script({{"__VUMO_ESCAPE_CANCEL_NOTIFICATION_TOKEN", t}},
                                       "vumo-escape-cancel-notification-show", aux_window::script_record("token", t));
}

namespace {

const aux_window::NoteFlow kFlow{kEscapeCancelNotification, ensure_escape_cancel_notification_window,
                                 "escape-cancel-notification-show", "escape-cancel-notification-hide", kHideScript};

}  // namespace

VoidResult show_escape_cancel_notification(shell::AppHandle& app, std::uint64_t token) {
  return aux_window::show_note(app, kFlow, Json{{"token", token}}, show_script(token));
}

VoidResult hide_escape_cancel_notification_window(shell::AppHandle& app) { return aux_window::hide_note(app, kFlow); }

}  // namespace app_lib::escape_cancel_notification
