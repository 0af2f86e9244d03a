#pragma once
#include "shell/app.h"

namespace app_lib::clipboard {
// Starts the frontmost-application tracker thread, once per process.
void start_frontmost_app_tracker(shell::AppHandle& app);
}
