#pragma once
// The permission-restart note's commands, called by the command table.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"

namespace app_lib::permission_restart_notification {

using shell::AppHandle;

Result<Json> hide_permission_restart_notification(AppHandle& app);
// permission is "microphone" or "accessibility" (checked by the table).
Result<Json> show_permission_restart_notification(AppHandle& app, const std::string& permission);

}  // namespace app_lib::permission_restart_notification
