#pragma once
// The lid and recording diagnostics commands, called by the command table.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"

namespace app_lib::lid_state {

using shell::AppHandle;

Result<Json> get_lid_mic_state();
Result<Json> log_recording_diagnostics(float duration_secs, std::optional<float> peak_db, bool is_silent,
                                       const std::string& reason);

}  // namespace app_lib::lid_state
