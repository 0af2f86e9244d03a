// Placeholder bodies until this module lands; each answers that it is not available yet.
#include "lib/commands.h"

namespace app_lib::escape_cancel {

Result<Json> disable_escape_cancel(AppHandle& /*app*/) {
  return fail("disable_escape_cancel is not available in this build");
}

Result<Json> enable_escape_cancel(AppHandle& /*app*/) {
  return fail("enable_escape_cancel is not available in this build");
}

}  // namespace app_lib::escape_cancel
