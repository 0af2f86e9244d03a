// Placeholder bodies until this module lands; each answers that it is not available yet.
#include "permissions/commands.h"

namespace app_lib::permissions {

Result<Json> request_permission(const std::string& /*permission*/) {
  return fail("request_permission is not available in this build");
}

Result<Json> open_permission_settings(const std::string& /*permission*/) {
  return fail("open_permission_settings is not available in this build");
}

Result<Json> get_permission_statuses() {
  return fail("get_permission_statuses is not available in this build");
}

}  // namespace app_lib::permissions
