/*
 * Prepares the tracker, the auxiliary windows and the tray at startup, and later turns a close
 * request on the main window into a hide. Both functions work through the application handle
 * passed to them and keep no state here.
 */
#include "lib/setup.h"

#include "clipboard/frontmost_tracker.h"
#include "escape_cancel_notification/window.h"
#include "permission_restart_notification/window.h"
#include "recording_overlay/window.h"
#include "transcription_notification/window.h"
#include "tray/tray.h"

namespace app_lib {

VoidResult setup_step(shell::AppHandle& app) {
  clipboard::start_frontmost_app_tracker();
  // Each check returns at the first failure, so the tray is reached only after all four windows
  // succeeded; earlier steps are not rolled back.
  if (auto ok = recording_overlay::ensure_recording_overlay_window(app); !ok) return ok;
  if (auto ok = escape_cancel_notification::ensure_escape_cancel_notification_window(app); !ok) return ok;
  if (auto ok = permission_restart_notification::ensure_window(app); !ok) return ok;
  if (auto ok = transcription_notification::ensure_window(app); !ok) return ok;
  return tray::initialize(app);
}

void handle_window_event(shell::AppHandle& app, shell::Window& window, shell::WindowEvent& event) {
  if (event.kind != shell::WindowEventKind::CloseRequested || window.label() != "main") return;
  // Set before the hide, so the close stays cancelled even if the window is not found or hiding
  // fails.
  event.prevent_close = true;
  if (auto main = app.get_window("main")) {
    if (!main->hide()) return;  // a failed hide leaves the activation policy alone
  }
  (void)tray::set_activation_policy(app, tray::ActivationPolicy::Accessory);
}

std::string setup_failure_message(const std::string& error) {
  return "Failed to setup app: error encountered during setup hook: " + error;
}

}  // namespace app_lib
