/*
 * Ties the Escape note to the shared note-window code: showing turns the press's age into a
 * wall-clock time, then hands over the same token and time as JSON and as a page script. Hiding
 * runs through the same flow record.
 */
#include "escape_cancel_notification/window.h"

#include "escape_cancel_notification/notification.h"
#include "aux_window/aux_window.h"

namespace app_lib::escape_cancel_notification {

using aux_window::kEscapeCancelNotification;

VoidResult ensure_escape_cancel_notification_window(shell::AppHandle& app) {
  return aux_window::ensure_note_window(app, kEscapeCancelNotification);
}

// Both numbers are written into the script as bare literals; token 7 gives "{ token: 7, pressedAt:
// ... }" as the event detail text.
std::string show_script(std::uint64_t token, std::int64_t pressed_at) {
  const std::string t = std::to_string(token);
  const std::string at = std::to_string(pressed_at);
  return aux_window::page_event_script(
      {{"__VUMO_ESCAPE_CANCEL_NOTIFICATION_TOKEN", t}, {"__VUMO_ESCAPE_CANCEL_NOTIFICATION_PRESSED_AT", at}},
      "vumo-escape-cancel-notification-show", "{ token: " + t + ", pressedAt: " + at + " }");
}

namespace {

const aux_window::NoteFlow kFlow{kEscapeCancelNotification, ensure_escape_cancel_notification_window,
                                 "escape-cancel-notification-show", "escape-cancel-notification-hide", kHideScript};

}  // namespace

VoidResult show_escape_cancel_notification(shell::AppHandle& app, std::uint64_t token, std::chrono::milliseconds ago) {
  // Subtracting the age dates the note from the key press: one handled 300 ms late gets a time 300
  // ms before now.
  const auto pressed = std::chrono::system_clock::now() - ago;
  const std::int64_t pressed_at =
      std::chrono::duration_cast<std::chrono::milliseconds>(pressed.time_since_epoch()).count();
  return aux_window::show_note(app, kFlow, Json{{"token", token}, {"pressedAt", pressed_at}},
                               show_script(token, pressed_at));
}

VoidResult hide_escape_cancel_notification_window(shell::AppHandle& app) { return aux_window::hide_note(app, kFlow); }

}  // namespace app_lib::escape_cancel_notification
