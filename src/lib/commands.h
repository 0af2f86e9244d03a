#pragma once
// The program's own small commands that belong to no feature module: launch at login, runtime
// information and the link opener. Each feature module declares its own in its commands.h.
#include <string>

#include "shell/app.h"

namespace app_lib::lib {

using shell::AppHandle;

Result<Json> open_external_url(const std::string& url);
Result<Json> set_auto_start_enabled(AppHandle& app, bool enabled);
Result<Json> get_auto_start_enabled(AppHandle& app);
Result<Json> get_desktop_runtime_info();

}  // namespace app_lib::lib
