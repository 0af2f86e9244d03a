// Placeholder bodies until this module lands; each answers that it is not available yet.
#include "lib/commands.h"

namespace app_lib::permission_restart_notification {

Result<Json> hide_permission_restart_notification(AppHandle& /*app*/) {
  return fail("hide_permission_restart_notification is not available in this build");
}

Result<Json> show_permission_restart_notification(AppHandle& /*app*/, const std::string& /*permission*/) {
  return fail("show_permission_restart_notification is not available in this build");
}

}  // namespace app_lib::permission_restart_notification
