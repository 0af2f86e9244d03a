/*
 * Hides the note through the window code, passing on its error or answering with JSON null.
 */
#include "escape_cancel_notification/notification.h"
#include "escape_cancel_notification/commands.h"

namespace app_lib::escape_cancel_notification {

Result<Json> hide_escape_cancel_notification(AppHandle& app) {
  if (auto done = hide_escape_cancel_notification_window(app); !done) return std::unexpected(done.error());
  return Json(nullptr);
}

}  // namespace app_lib::escape_cancel_notification
