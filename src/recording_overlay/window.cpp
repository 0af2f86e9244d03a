/*
 * Creates, places, shows and hides the recording overlay and tells its page which mode to draw.
 * The window is looked up by its label on each call, so no handle is kept here. set_visible makes
 * sure the window exists, then either hides it or runs the show sequence: place, hint, pass the
 * mode, show, raise. Both set_visible and set_mode hand the mode on through dispatch_overlay_mode.
 */
#include "recording_overlay/window.h"

#include "aux_window/aux_window.h"
#include "base/logging.h"

namespace app_lib::recording_overlay {
namespace {

constexpr const char* kLogTarget = "app_lib::recording_overlay";

}  // namespace

using aux_window::apply_overlay_window_display_hints;
using aux_window::build_window;
using aux_window::compute_placement;
using aux_window::kRecordingOverlay;
using aux_window::order_overlay_window_front;

VoidResult ensure_recording_overlay_window(shell::AppHandle& app) {
  if (app.get_window(kRecordingOverlay.label)) {
    logging::info(kLogTarget, "Recording overlay window already exists");
    return apply_overlay_window_display_hints(app, kRecordingOverlay.label);
  }
  auto window = build_window(app, kRecordingOverlay);
  if (!window) return std::unexpected(window.error());
  // When this fails the window already exists, so the next call takes the branch above and tries
  // the hints again.
  if (auto hinted = apply_overlay_window_display_hints(app, kRecordingOverlay.label); !hinted) return hinted;
  logging::info(kLogTarget, "Recording overlay window created");
  return {};
}

// The mode is turned into a script literal once and used twice, so the global and the event's
// record carry the same value. A listener attached after the event can still read the global.
std::string mode_script(const std::string& mode) {
  const std::string j = aux_window::script_value(Json(mode));
  return aux_window::page_event_script({{"__VUMO_RECORDING_OVERLAY_MODE", j}}, "vumo-recording-overlay-mode",
                                       aux_window::script_record("mode", j));
}

void dispatch_overlay_mode(shell::AppHandle& app, shell::Window& window, const std::string& mode) {
  // The emitted event goes to the pages of all windows that listen for it, while the script below
  // runs in this window alone.
  app.emit("recording-overlay-mode", Json{{"mode", mode}});
  (void)window.eval(mode_script(mode));
}

VoidResult set_mode(shell::AppHandle& app, const std::string& mode) {
  auto window = app.get_window(kRecordingOverlay.label);
  // Unlike set_visible, this does not create a missing window but fails with the overlay's
  // unavailable text.
  if (!window) return fail(kRecordingOverlay.unavailable_text);
  logging::info(kLogTarget, "Recording overlay mode update: {}", logging::escape(mode));
  dispatch_overlay_mode(app, *window, mode);
  return {};
}

namespace {

std::string optional_quoted(const std::optional<std::string>& mode) {
  return mode ? "Some(\"" + logging::escape(*mode) + "\")" : "None";
}

}  // namespace

VoidResult set_visible(shell::AppHandle& app, bool visible, const std::optional<std::string>& mode) {
  if (auto ensured = ensure_recording_overlay_window(app); !ensured) return ensured;
  auto window = app.get_window(kRecordingOverlay.label);
  if (!window) return fail(kRecordingOverlay.unavailable_text);
  // A failed query counts as not visible; it does not stop the request.
  auto queried = window->is_visible();
  const bool currently_visible = queried && *queried;
  logging::info(kLogTarget, "Recording overlay visibility request: visible={}, mode={}, currently_visible={}", visible,
                optional_quoted(mode), currently_visible);

  if (!visible) {
    if (currently_visible) {
      // Hiding comes before the mode change, so the page does not switch modes in view.
      if (auto hidden = window->hide(); !hidden) return hidden;
      logging::info(kLogTarget, "Recording overlay hidden");
    }
    if (mode) dispatch_overlay_mode(app, *window, *mode);
    return {};
  }

  // Worked out anew for each show, since the pointer may be on another monitor by now.
  auto placement = compute_placement(app, kRecordingOverlay);
  if (!placement) return std::unexpected(placement.error());
  // The log gives both forms of the monitor's bounds: physical values divided by the scale are
  // logical, so a width of 3840 at scale 2 logs as 1920.
  const auto& ph = placement->physical;
  logging::info(kLogTarget,
                "Recording overlay target monitor: physical=({}, {}, {}x{}), scale_factor={}, logical=({}, {}, {}x{}), "
                "position=({}, {})",
                ph.x, ph.y, ph.width, ph.height, ph.scale, ph.x / ph.scale, ph.y / ph.scale, ph.width / ph.scale,
                ph.height / ph.scale, std::llround(placement->position.x), std::llround(placement->position.y));
  if (auto moved = window->set_position(placement->position); !moved) return moved;
  if (auto hinted = apply_overlay_window_display_hints(app, kRecordingOverlay.label); !hinted) return hinted;
  // The page gets the new mode while the window is still hidden, so a new dictation never shows
  // the previous one's text for a moment.
  if (mode) dispatch_overlay_mode(app, *window, *mode);
  if (auto shown = window->show(); !shown) return shown;
  // Raising follows show because an unmanaged window stays above others only by being raised as it
  // appears.
  if (auto raised = order_overlay_window_front(app, kRecordingOverlay.label); !raised) return raised;

  // These queries feed the log line alone; if one fails, the show still counts as done.
  auto after = window->is_visible();
  auto position = window->outer_position();
  auto size = window->outer_size();
  logging::info(kLogTarget, "Recording overlay show completed: visible_after_show={}, outer_position={}, outer_size={}",
                after && *after,
                position ? fmt::format("Some(({}, {}))", position->x, position->y) : std::string("None"),
                size ? fmt::format("Some({}x{})", size->width, size->height) : std::string("None"));
  return {};
}

}  // namespace app_lib::recording_overlay
