// Placeholder bodies until this module lands; each answers that it is not available yet.
#include "lib/commands.h"

namespace app_lib::lib {

Result<Json> open_external_url(const std::string& /*url*/) {
  return fail("open_external_url is not available in this build");
}

Result<Json> set_auto_start_enabled(AppHandle& /*app*/, bool /*enabled*/) {
  return fail("set_auto_start_enabled is not available in this build");
}

Result<Json> get_auto_start_enabled(AppHandle& /*app*/) {
  return fail("get_auto_start_enabled is not available in this build");
}

Result<Json> get_desktop_runtime_info() {
  return fail("get_desktop_runtime_info is not available in this build");
}

}  // namespace app_lib::lib
