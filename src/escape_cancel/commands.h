#pragma once
// The Escape-cancel commands, called by the command table.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"

namespace app_lib::escape_cancel {

using shell::AppHandle;

Result<Json> disable_escape_cancel(AppHandle& app);
Result<Json> enable_escape_cancel(AppHandle& app);

}  // namespace app_lib::escape_cancel
