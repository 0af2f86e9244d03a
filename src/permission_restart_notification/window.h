#pragma once
// The permission-restart note: the one auxiliary window that takes clicks (its Later and Restart
// App buttons).
#include <string>

#include "shell/app.h"

namespace app_lib::permission_restart_notification {

// Creates the hidden `permission-restart-notification` window the first time.
VoidResult ensure_window(shell::AppHandle& app);
// permission is "microphone" or "accessibility".
VoidResult show(shell::AppHandle& app, const std::string& permission);
VoidResult hide(shell::AppHandle& app);

std::string show_script(const std::string& permission);
inline constexpr const char* kHideScript =
    "window.__VUMO_PERMISSION_RESTART_PERMISSION = null;"
    "window.dispatchEvent(new CustomEvent('vumo-permission-restart-notification-hide'));";

}  // namespace app_lib::permission_restart_notification
