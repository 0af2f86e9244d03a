/*
 * Turns the overlay's mode and visibility functions into command handlers: each passes its
 * arguments through unchanged and answers JSON null on success or the function's error on failure.
 */
#include "recording_overlay/commands.h"
#include "recording_overlay/window.h"

namespace app_lib::recording_overlay {

Result<Json> set_recording_overlay_mode(AppHandle& app, const std::string& mode) {
  if (auto done = set_mode(app, mode); !done) return std::unexpected(done.error());
  return Json(nullptr);
}

Result<Json> set_recording_overlay_visible(AppHandle& app, bool visible, const std::optional<std::string>& mode) {
  if (auto done = set_visible(app, visible, mode); !done) return std::unexpected(done.error());
  return Json(nullptr);
}

}  // namespace app_lib::recording_overlay
