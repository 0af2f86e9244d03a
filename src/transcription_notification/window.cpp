#include "transcription_notification/window.h"

#include "recording_overlay/aux_window.h"

namespace app_lib::transcription_notification {

using recording_overlay::kTranscriptionNotification;

VoidResult ensure_window(shell::AppHandle& app) {
  if (app.get_window(kTranscriptionNotification.label)) return {};
  auto window = recording_overlay::build_window(app, kTranscriptionNotification);
  if (!window) return std::unexpected(window.error());
  return recording_overlay::apply_overlay_window_display_hints(app, kTranscriptionNotification.label);
}

}  // namespace app_lib::transcription_notification
