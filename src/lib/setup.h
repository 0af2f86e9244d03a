#pragma once
// The setup step run once when the event loop starts, and the window-event handler.
#include "shell/plugin.h"

namespace app_lib {

// Starts the frontmost-application tracker, creates the four auxiliary windows (hidden) and the
// menu-bar icon, stopping at the first error.
VoidResult setup_step(shell::AppHandle& app);

// Closing `main` hides it and moves the application to the menu bar; other windows and events
// are left alone.
void handle_window_event(shell::AppHandle& app, shell::Window& window, shell::WindowEvent& event);

// The fatal message of a failed setup step.
std::string setup_failure_message(const std::string& error);

}  // namespace app_lib
