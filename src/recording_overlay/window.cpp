#include "recording_overlay/window.h"

namespace app_lib::recording_overlay {
VoidResult ensure_recording_overlay_window(shell::AppHandle& app) {
  if (app.get_window("recording-overlay")) return {};
  shell::WindowOptions options;
  options.label = "recording-overlay";
  options.url_fragment = "recording-overlay";
  options.visible = false;
  options.focus = false;
  options.decorations = false;
  options.skip_taskbar = true;
  options.always_on_top = true;
  options.width = 360;
  options.height = 120;
  auto window = app.create_window(options);
  if (!window) return fail(window.error());
  return {};
}
}  // namespace app_lib::recording_overlay
