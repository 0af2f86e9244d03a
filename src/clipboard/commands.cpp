#include "clipboard/clipboard.h"
#include "clipboard/frontmost_tracker.h"
#include "clipboard/commands.h"
#include "base/logging.h"

namespace app_lib::clipboard {

Result<Json> copy_to_clipboard(const std::string& text, const std::optional<std::string>& reason) {
  // The command carries no application handle; the one the setup step started with reaches the
  // main thread, where the clipboard lives.
  shell::AppHandle* app = tracker_app();
  if (!app) {
    logging::warn("app_lib::clipboard", "Clipboard copy requested before the application finished starting");
    return fail("Failed to write text to clipboard");
  }
  if (reason) log_copy_branch(system_paste_platform(), *reason);
  auto copied = copy_to_clipboard_impl(*app, text);
  if (!copied) return fail(copied.error());
  return Json(nullptr);
}

Result<Json> get_paste_diagnostics(AppHandle& app) {
  auto diagnostics = paste_diagnostics_with(app, system_paste_platform());
  if (!diagnostics) return fail(diagnostics.error());
  return paste_diagnostics_json(*diagnostics);
}

Result<Json> paste_at_cursor(AppHandle& app, const std::string& text, const std::optional<bool>& chromium_only) {
  auto pasted = paste_at_cursor_with(app, system_paste_platform(), text, chromium_only.value_or(false));
  if (!pasted) return fail(pasted.error());
  return Json(nullptr);
}

}  // namespace app_lib::clipboard
