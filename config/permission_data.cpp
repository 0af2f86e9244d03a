// The plugins' permission manifests and this application's permission groups. Only the `default`
// sets that the groups use are declared; every command has its allow-/deny- pair implicitly.
#include "config/command_permissions.h"

namespace app_lib::config {

namespace {

// Takes the first list by value and appends to that copy, so the caller's own list stays as it
// was; with_default relies on this to use its default list a second time.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Turns command names into the identifiers of their allow permissions, in the same order:
// "bundle_type" becomes "allow-bundle-type".
std::vector<std::string> allow_all(const std::vector<std::string>& commands) {
  std::vector<std::string> out;
  for (auto c : commands) {
    // The loop variable is a copy, so the dashes reach the identifier only and the manifest keeps
    // its commands with underscores.
    for (auto& ch : c)
      if (ch == '_') ch = '-';
    out.push_back("allow-" + c);
  }
  return out;
}

// Declares a plugin whose "default" set allows the first list only. The second list is declared
// too, but a group has to name each of those commands itself. For "sql" this gives the commands
// close, load, select and execute, with a default set of allow-close, allow-load and allow-select.
PluginManifest with_default(std::string plugin, std::vector<std::string> default_commands,
                            std::vector<std::string> other_commands = {}) {
  PluginManifest m{std::move(plugin), concat(default_commands, other_commands), {}};
  // The set is created even for an empty list, so the "default" name of such a plugin is declared
  // but holds nothing.
  m.sets["default"] = allow_all(default_commands);
  return m;
}

}  // namespace

// Builds a fresh list on each call. A permission that a group uses has to be declared here, or the
// resolution fails, so removing or renaming a command or plugin means checking permission_groups()
// as well.
std::vector<PluginManifest> plugin_manifests() {
  std::vector<PluginManifest> m;
  // "core" has no commands of its own; its default set only points at the default sets of the nine
  // "core:" plugins below, so each name in it needs its manifest here.
  m.push_back({"core",
               {},
               {{"default",
                 {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
                  "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
                  "core:tray:default"}}}});
  m.push_back(with_default("core:app",
                           {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version",
                            "shell_version"},
                           {"app_show", "app_hide", "default_window_icon", "set_app_theme"}));
  // All four commands are in the default set, yet the notification and overlay windows are given
  // only listen and unlisten by name.
  m.push_back(with_default("core:event", {"emit", "emit_to", "listen", "unlisten"}));
  m.push_back(with_default("core:image", {"from_bytes", "from_path", "new", "rgba", "size"}));
  m.push_back(with_default(
      "core:menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                    "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
                    "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
                    "set_checked", "set_enabled", "set_icon", "set_text", "text"}));
  m.push_back(with_default("core:path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize",
                                         "resolve", "resolve_directory"}));
  m.push_back(with_default("core:resources", {"close"}));
  m.push_back(with_default("core:tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                                         "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title",
                                         "set_tooltip", "set_visible"}));
  m.push_back(with_default(
      "core:webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"},
      {"create_webview", "create_webview_window", "webview_close", "set_webview_focus", "set_webview_position",
       "set_webview_size", "set_webview_zoom", "set_webview_background_color", "reparent", "print",
       "clear_all_browsing_data"}));
  // Nearly all of the default list reads window state; the commands that change a window stand in
  // the second list. Of those, the groups grant only set_size and start_dragging, so a call to
  // another one, such as set_title, needs a new entry there.
  m.push_back(with_default(
      "core:window",
      {"available_monitors", "current_monitor", "cursor_position", "get_all_windows", "inner_position", "inner_size",
       "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
       "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable",
       "is_visible", "monitor_from_point", "outer_position", "outer_size", "primary_monitor", "scale_factor",
       "theme", "title"},
      {"set_size", "start_dragging", "center", "close", "create", "destroy", "hide", "show", "maximize", "minimize",
       "unmaximize", "unminimize", "toggle_maximize", "request_user_attention", "set_always_on_top",
       "set_always_on_bottom", "set_decorations", "set_focus", "set_fullscreen", "set_icon",
       "set_ignore_cursor_events", "set_position", "set_resizable", "set_skip_taskbar", "set_title", "set_min_size",
       "set_max_size", "set_shadow", "set_background_color", "set_visible_on_all_workspaces"}));
  m.push_back(with_default("process", {"exit", "restart"}));
  // execute stays out of the default set, which is why the main group names sql:allow-execute
  // beside sql:default.
  m.push_back(with_default("sql", {"close", "load", "select"}, {"execute"}));
  m.push_back(with_default("store", {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load",
                                     "reload", "reset", "save", "set", "values"}));
  m.push_back(with_default("updater", {"cancel", "check", "download", "download_and_install", "install"}));
  // Registered plugins that no window is granted.
  m.push_back(with_default("clipboard-manager", {},
                           {"read_text", "write_text", "read_image", "write_image", "write_html", "clear"}));
  // With the empty first list, all of these commands are outside the default set and would have to
  // be granted one by one.
  m.push_back(with_default("notification", {}, {"notify", "request_permission", "is_permission_granted"}));
  m.push_back(with_default("global-shortcut", {}, {"register", "unregister", "unregister_all", "is_registered"}));
  m.push_back(with_default("log", {}, {"log"}));
  m.push_back(with_default("autostart", {}, {"enable", "disable", "is_enabled"}));
  return m;
}

// Says which windows get which permissions. "permission-restart-notification" stands in two
// groups: the first gives it the event pair it shares with the other small windows, the second
// adds the restart, which those others do not get.
std::vector<PermissionGroup> permission_groups() {
  // In "core:window:allow-set-size" the plugin is "core:window", colon included, and
  // "allow-set-size" stands for its command set_size.
  return {
      {{"main"},
       {"core:default", "process:default", "sql:default", "store:default", "updater:default",
        "core:window:allow-set-size", "core:window:allow-start-dragging", "sql:allow-execute"}},
      {{"escape-cancel-notification", "permission-restart-notification", "recording-overlay",
        "transcription-notification"},
       {"core:event:allow-listen", "core:event:allow-unlisten"}},
      {{"permission-restart-notification"}, {"process:allow-restart"}},
  };
}

}  // namespace app_lib::config
