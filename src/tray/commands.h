#pragma once
// The menu-bar icon's commands, called by the command table.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"

namespace app_lib::tray {

using shell::AppHandle;

// status is one of "idle", "recording", "transcribing" (checked by the table).
Result<Json> set_tray_status(AppHandle& app, const std::string& status);

// The menu's two texts and the three status titles in the interface language (each checked by the
// table as a menu text).
Result<Json> set_tray_menu_texts(const std::string& open_window, const std::string& quit, const std::string& idle_title,
                                 const std::string& recording_title, const std::string& transcribing_title);

}  // namespace app_lib::tray
