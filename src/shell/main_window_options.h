#pragma once
// The shell's window options for the main window, read from the configuration's definition.
#include "config/app_context.h"
#include "shell/app.h"

namespace app_lib::shell {

WindowOptions main_window_options(const config::MainWindowConfig& def);

}  // namespace app_lib::shell
