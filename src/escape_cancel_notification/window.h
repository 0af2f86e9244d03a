#pragma once
#include "shell/app.h"

namespace app_lib::escape_cancel_notification {
// Creates the hidden, click-through `escape-cancel-notification` window the first time.
VoidResult ensure_escape_cancel_notification_window(shell::AppHandle& app);
}
