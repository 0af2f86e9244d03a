// Placeholder bodies until this module lands; each answers that it is not available yet.
#include "lib/commands.h"

namespace app_lib::escape_cancel_notification {

Result<Json> hide_escape_cancel_notification(AppHandle& /*app*/) {
  return fail("hide_escape_cancel_notification is not available in this build");
}

}  // namespace app_lib::escape_cancel_notification
