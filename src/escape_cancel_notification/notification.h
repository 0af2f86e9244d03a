#pragma once
// The "Press ESC again" note: shown on the first Escape press with that press's token, hidden by
// the second press, the hide timer or the end of the recording. Neither call takes a lock or waits
// for work it posted itself, so Escape cancel may call them while holding its own locks.
#include <chrono>
#include <cstdint>
#include <string>

#include "shell/app.h"

namespace app_lib::escape_cancel_notification {

// The note for the press `ago` before now: its countdown runs from that press.
VoidResult show_escape_cancel_notification(shell::AppHandle& app, std::uint64_t token, std::chrono::milliseconds ago);
VoidResult hide_escape_cancel_notification_window(shell::AppHandle& app);

// `pressed_at`: the press's time on the wall clock the page reads (Date.now()), in milliseconds.
std::string show_script(std::uint64_t token, std::int64_t pressed_at);
inline constexpr const char* kHideScript =
    "window.__VUMO_ESCAPE_CANCEL_NOTIFICATION_TOKEN = null;"
    "window.__VUMO_ESCAPE_CANCEL_NOTIFICATION_PRESSED_AT = null;"
    "window.dispatchEvent(new CustomEvent('vumo-escape-cancel-notification-hide'));";

}  // namespace app_lib::escape_cancel_notification
