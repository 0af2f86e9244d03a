#pragma once
// The permission commands, called by the command table.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"

namespace app_lib::permissions {

using shell::AppHandle;

Result<Json> request_permission(const std::string& permission);
Result<Json> open_permission_settings(const std::string& permission);
Result<Json> get_permission_statuses();

}  // namespace app_lib::permissions
