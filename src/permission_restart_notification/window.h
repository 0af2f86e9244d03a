#pragma once
#include "shell/app.h"

namespace app_lib::permission_restart_notification {
// Creates the hidden `permission-restart-notification` window the first time.
VoidResult ensure_window(shell::AppHandle& app);
}
