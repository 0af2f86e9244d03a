#pragma once
// The shell's own services (event, app, path, window, webview and the rest), and the small
// services registered at start-up.
#include <memory>
#include <string>
#include <vector>

#include "shell/plugin.h"

namespace app_lib::shell {
class GtkApp;
}

namespace app_lib::shell::plugins {

// event, app, path, window, webview, image, menu, tray, resources.
std::vector<std::unique_ptr<Plugin>> make_core_plugins(GtkApp& app);

// The path and window services alone (they need nothing of the GTK shell), for tests.
std::unique_ptr<Plugin> make_path_plugin();
std::unique_ptr<Plugin> make_window_plugin();
std::unique_ptr<Plugin> make_process_plugin();
std::unique_ptr<Plugin> make_logger_plugin();
std::unique_ptr<Plugin> make_sql_plugin();
// A registered service whose commands no window is granted.
std::unique_ptr<Plugin> make_ungranted_plugin(std::string name);

// Pure helpers of the path service, exposed for tests.
std::string path_normalize(const std::string& path);
std::string path_join(const std::vector<std::string>& parts);
std::string path_basename(const std::string& path, const std::string& ext = "");
std::string path_dirname(const std::string& path);
std::string path_extname(const std::string& path);

}  // namespace app_lib::shell::plugins
