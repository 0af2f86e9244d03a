/*
 * Switches Escape cancelling on and off for the command table; a failed enable goes to the log
 * alone, so both commands answer null either way.
 */
#include "escape_cancel/commands.h"

#include "escape_cancel/escape_cancel.h"
#include "base/logging.h"

namespace app_lib::escape_cancel {

Result<Json> enable_escape_cancel(AppHandle& app) {
  if (auto enabled = process_escape_cancel().enable(app); !enabled)
    logging::warn("app_lib::escape_cancel", "Escape cancel unavailable: {}", enabled.error());
  return nullptr;
}

Result<Json> disable_escape_cancel(AppHandle& app) {
  process_escape_cancel().disable(app);
  return nullptr;
}

}  // namespace app_lib::escape_cancel
