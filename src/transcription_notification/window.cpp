#include "transcription_notification/window.h"

namespace app_lib::transcription_notification {
VoidResult ensure_window(shell::AppHandle& app) {
  if (app.get_window("transcription-notification")) return {};
  shell::WindowOptions options;
  options.label = "transcription-notification";
  options.url_fragment = "transcription-notification";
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
}  // namespace app_lib::transcription_notification
