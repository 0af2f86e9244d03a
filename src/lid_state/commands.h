#pragma once
// The lid and built-in microphone command, called by the command table.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"

namespace app_lib::lid_state {

using shell::AppHandle;

Result<Json> get_lid_mic_state();

}  // namespace app_lib::lid_state
