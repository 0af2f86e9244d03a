#pragma once
// The menu-bar icon's command, called by the command table.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"

namespace app_lib::tray {

using shell::AppHandle;

// status is one of "idle", "recording", "transcribing" (checked by the table).
Result<Json> set_tray_status(AppHandle& app, const std::string& status);

}  // namespace app_lib::tray
