// Placeholder bodies until this module lands; each answers that it is not available yet.
#include "lib/commands.h"

namespace app_lib::tray {

Result<Json> set_tray_status(AppHandle& /*app*/, const std::string& /*status*/) {
  return fail("set_tray_status is not available in this build");
}

}  // namespace app_lib::tray
