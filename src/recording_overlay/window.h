#pragma once
// The recording overlay window: its creation, its visibility and the mode its page shows.
#include <optional>
#include <string>

#include "shell/app.h"

namespace app_lib::recording_overlay {

// Creates the hidden `recording-overlay` window the first time; on an existing window it applies
// the display hints again.
VoidResult ensure_recording_overlay_window(shell::AppHandle& app);

// Shows the overlay bottom-centre on the monitor under the pointer, or hides it; a given mode is
// passed to the page (before the window is shown, so it never flashes the previous mode).
VoidResult set_visible(shell::AppHandle& app, bool visible, const std::optional<std::string>& mode);
// Passes the mode to the page without changing the visibility.
VoidResult set_mode(shell::AppHandle& app, const std::string& mode);

// The script that hands the mode to the page: a global and a DOM event, the mode as JSON.
std::string mode_script(const std::string& mode);
// Event and script; failures are dropped.
void dispatch_overlay_mode(shell::AppHandle& app, shell::Window& window, const std::string& mode);

}  // namespace app_lib::recording_overlay
