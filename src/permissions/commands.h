#pragma once
// The permission commands, called by the command table.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"

namespace app_lib::permissions {

using shell::AppHandle;

Result<Json> request_permission(const std::string& permission);
// Answers through `respond` once the settings tool has shown its page or failed; the wait runs on
// a thread of its own, so the caller's thread (the main thread) is never held.
Result<Json> open_permission_settings(std::function<void(Result<Json>)> respond, const std::string& permission);
Result<Json> get_permission_statuses();

}  // namespace app_lib::permissions
