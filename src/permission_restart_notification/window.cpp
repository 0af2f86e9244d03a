/*
 * Gives the shared auxiliary-window helpers what is particular to this note: its window, its event
 * names and its scripts. show and hide both go through kFlow, so they cannot disagree about the
 * window or the events.
 */
#include "permission_restart_notification/window.h"

#include "aux_window/aux_window.h"

namespace app_lib::permission_restart_notification {

using aux_window::kPermissionRestartNotification;

VoidResult ensure_window(shell::AppHandle& app) {
  return aux_window::ensure_note_window(app, kPermissionRestartNotification);
}

std::string show_script(const std::string& permission) {
  // One script literal serves both the page variable and the event's record, so the two carry the
  // same permission.
  const std::string j = aux_window::script_value(Json(permission));
  return aux_window::page_event_script({{"__VUMO_PERMISSION_RESTART_PERMISSION", j}},
                                       "vumo-permission-restart-notification-show",
                                       aux_window::script_record("permission", j));
}

namespace {

// The hide script is fixed and sits in the flow, while show builds its script for each call.
const aux_window::NoteFlow kFlow{kPermissionRestartNotification, ensure_window, "permission-restart-notification-show",
                                 "permission-restart-notification-hide", kHideScript};

}  // namespace

VoidResult show(shell::AppHandle& app, const std::string& permission) {
  return aux_window::show_note(app, kFlow, Json{{"permission", permission}}, show_script(permission));
}

VoidResult hide(shell::AppHandle& app) { return aux_window::hide_note(app, kFlow); }

}  // namespace app_lib::permission_restart_notification
