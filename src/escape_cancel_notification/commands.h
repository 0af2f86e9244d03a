#pragma once
// The Escape-cancel note's command, called by the command table.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"

namespace app_lib::escape_cancel_notification {

using shell::AppHandle;

Result<Json> hide_escape_cancel_notification(AppHandle& app);

}  // namespace app_lib::escape_cancel_notification
