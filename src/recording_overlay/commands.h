#pragma once
// The recording overlay's commands, called by the command table.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"

namespace app_lib::recording_overlay {

using shell::AppHandle;

Result<Json> set_recording_overlay_mode(AppHandle& app, const std::string& mode);
Result<Json> set_recording_overlay_visible(AppHandle& app, bool visible, const std::optional<std::string>& mode);

}  // namespace app_lib::recording_overlay
