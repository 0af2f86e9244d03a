#pragma once
// The commands about the focused application and its text, called by the command table.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"

namespace app_lib::surrounding_text {

using shell::AppHandle;

Result<Json> is_frontmost_app_chromium_browser();
Result<Json> is_frontmost_app_chromium_based();
Result<Json> is_focused_on_input_field();
Result<Json> get_surrounding_text();

}  // namespace app_lib::surrounding_text
