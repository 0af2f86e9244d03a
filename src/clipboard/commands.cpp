// Placeholder bodies until this module lands; each answers that it is not available yet.
#include "lib/commands.h"

namespace app_lib::clipboard {

Result<Json> copy_to_clipboard(const std::string& /*text*/) {
  return fail("copy_to_clipboard is not available in this build");
}

Result<Json> get_paste_diagnostics(AppHandle& /*app*/) {
  return fail("get_paste_diagnostics is not available in this build");
}

Result<Json> paste_at_cursor(AppHandle& /*app*/, const std::string& /*text*/) {
  return fail("paste_at_cursor is not available in this build");
}

}  // namespace app_lib::clipboard
