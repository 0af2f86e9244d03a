/*
 * Translates the arguments of the clipboard commands into calls to the paste functions on the
 * system paste platform, and their results into JSON. An absent flag counts as false, a failure is
 * passed on with its error unchanged, and a success with nothing to report becomes JSON null.
 */
#include "clipboard/clipboard.h"
#include "clipboard/commands.h"
#include "base/logging.h"
#include "shell/args.h"

namespace app_lib::clipboard {

Result<Json> copy_to_clipboard(AppHandle& app, const std::string& text, const std::optional<std::string>& reason,
                               const std::optional<bool>& after_paste, const std::optional<std::string>& paste_id) {
  // Checked first, so a refused call neither logs nor copies. `afterPaste` absent and `afterPaste`
  // false are refused alike.
  if (paste_id && !after_paste.value_or(false)) {
    return fail(shell::args::refusal("copy_to_clipboard", "pasteId",
                                     "a copy names the paste it stands in for only together with `afterPaste`"));
  }
  // Logged before the copy is tried, so the reason is in the log even when the copy then fails.
  if (reason) log_copy_branch(system_paste_platform(), *reason);
  auto copied = copy_after_pastes_with(app, system_paste_platform(), text, after_paste.value_or(false), paste_id);
  if (!copied) return fail(copied.error());
  if (*copied == CopyOutcome::AlreadyPasted) return Json{{"alreadyPasted", true}};
  return Json(nullptr);
}

Result<Json> get_paste_diagnostics(AppHandle& app) {
  auto diagnostics = paste_diagnostics_with(app, system_paste_platform());
  if (!diagnostics) return fail(diagnostics.error());
  return paste_diagnostics_json(*diagnostics);
}

Result<Json> paste_at_cursor(AppHandle& app, const std::string& text, const std::optional<bool>& chromium_only,
                             const std::optional<std::string>& paste_id) {
  auto pasted = paste_at_cursor_with(app, system_paste_platform(), text, {chromium_only.value_or(false), paste_id});
  if (!pasted) return fail(pasted.error());
  return Json(nullptr);
}

}  // namespace app_lib::clipboard
