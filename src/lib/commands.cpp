// The shell's own small commands: launch at login, runtime information and the link opener.
#include "lib/commands.h"

#include "lib/link_opener.h"
#include "lib/runtime_info.h"
#include "lib/settings.h"

namespace app_lib::lib {

// Binds the checked opener to the desktop's real handler; the URL check itself happens inside
// open_url.
Result<Json> open_external_url(const std::string& url) { return open_url(url, launch_default_handler); }

// Success answers null. A failed lookup of the entry returns before anything is applied, so the
// setting stays as it was.
Result<Json> set_auto_start_enabled(AppHandle& app, bool enabled) {
  auto entry = LaunchAtLogin::for_current_user(app.product_name());
  if (!entry) return fail(entry.error());
  if (auto applied = apply_launch_at_login(*entry, enabled); !applied) return fail(applied.error());
  return Json(nullptr);
}

// A state that can't be read comes back as an error, so false always means a successful read found
// it off.
Result<Json> get_auto_start_enabled(AppHandle& app) {
  auto entry = LaunchAtLogin::for_current_user(app.product_name());
  if (!entry) return fail(entry.error());
  auto enabled = entry->is_enabled();
  if (!enabled) return fail(enabled.error());
  return Json(*enabled);
}

Result<Json> get_desktop_runtime_info() { return to_json(DesktopRuntimeInfo{}); }

}  // namespace app_lib::lib
