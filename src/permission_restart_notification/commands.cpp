/*
 * Wraps the note's show and hide calls for the command table: success becomes a JSON null, and a
 * failure passes its error on unchanged in the Result.
 */
#include "permission_restart_notification/commands.h"
#include "permission_restart_notification/window.h"

namespace app_lib::permission_restart_notification {

Result<Json> hide_permission_restart_notification(AppHandle& app) {
  if (auto done = hide(app); !done) return std::unexpected(done.error());
  return Json(nullptr);
}

Result<Json> show_permission_restart_notification(AppHandle& app, const std::string& permission) {
  if (auto done = show(app, permission); !done) return std::unexpected(done.error());
  return Json(nullptr);
}

}  // namespace app_lib::permission_restart_notification
