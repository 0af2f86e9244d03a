#pragma once
// The "Press ESC again" note: shown on the first Escape press with that press's token, hidden by
// the second press, the hide timer or the end of the recording. Neither call takes a lock or waits
// for work it posted itself, so Escape cancel may call them while holding its own locks.
#include <cstdint>
#include <string>

#include "shell/app.h"

namespace app_lib::escape_cancel_notification {

VoidResult show_escape_cancel_notification(shell::AppHandle& app, std::uint64_t token);
VoidResult hide_escape_cancel_notification_window(shell::AppHandle& app);

std::string show_script(std::uint64_t token);
inline constexpr const char* kHideScript =
    "window.__VUMO_ESCAPE_CANCEL_NOTIFICATION_TOKEN = null;"
    "window.dispatchEvent(new CustomEvent('vumo-escape-cancel-notification-hide'));";

}  // namespace app_lib::escape_cancel_notification
