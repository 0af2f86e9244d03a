/*
 * Passes a page's outline report to report_outline under the caller's label and turns success into
 * a JSON null.
 */
#include "aux_window/commands.h"

namespace app_lib::aux_window {

Result<Json> set_aux_window_outline(shell::AppHandle& app, const std::string& caller,
                                    const std::optional<Outline>& outline) {
  if (auto done = report_outline(app, caller, outline); !done) return std::unexpected(done.error());
  return Json(nullptr);
}

}  // namespace app_lib::aux_window
