#pragma once
// The clipboard commands, called by the command table.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"

namespace app_lib::clipboard {

using shell::AppHandle;

Result<Json> copy_to_clipboard(AppHandle& app, const std::string& text);
Result<Json> get_paste_diagnostics(AppHandle& app);
Result<Json> paste_at_cursor(AppHandle& app, const std::string& text);

}  // namespace app_lib::clipboard
