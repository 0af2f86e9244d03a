#pragma once
// The command the small windows' pages share, called by the command table.
#include <optional>
#include <string>

#include "aux_window/aux_window.h"
#include "shell/app.h"

namespace app_lib::aux_window {

// The calling page's report of its card (nullopt: it draws nothing now); refused to any window
// but the four small ones.
Result<Json> set_aux_window_outline(shell::AppHandle& app, const std::string& caller,
                                    const std::optional<Outline>& outline);

}  // namespace app_lib::aux_window
