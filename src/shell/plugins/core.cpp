/*
 * Builds the built-in services that answer the page's requests about events, the application,
 * paths, windows, web views and process control. Most of them are a map from command name to
 * function, held by one table class: a request finds its function, which reads its arguments from
 * the call's JSON, asks the application, a window or GTK, and returns a value or an error text
 * that goes straight to the responder. The factories fill such a map and then hand it over. The
 * event and app tables keep a reference to the GTK shell, which must outlive them. The path
 * helpers at the end work on text alone.
 */
#include "shell/plugins/core.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <unordered_map>

#include "base/logging.h"
#include "config/command_permissions.h"
#include "shell/args.h"
#include "shell/button_press.h"
#include "shell/gtk_app.h"
#include "shell/window_size.h"

namespace app_lib::shell::plugins {

namespace {

using Handler = std::function<Result<Json>(AppHandle&, const Invocation&)>;

// A service whose commands are plain functions answering at once.
class TablePlugin : public Plugin {
 public:
  TablePlugin(std::string name, std::unordered_map<std::string, Handler> commands)
      : name_(std::move(name)), commands_(std::move(commands)) {}
  std::string_view name() const override { return name_; }
  // An unknown command returns false with the responder untouched, so the caller still owes the
  // answer. A known one runs on the calling thread and is answered before this returns, so a slow
  // function holds up the caller.
  bool handle(AppHandle& app, const Invocation& call, Responder respond) override {
    auto it = commands_.find(call.command);
    if (it == commands_.end()) return false;
    respond(it->second(app, call));
    return true;
  }

 private:
  std::string name_;
  std::unordered_map<std::string, Handler> commands_;
};

// Callers must test the result before using it; the handlers below pass its error on to the page
// unchanged.
Result<std::string> text_arg(const Invocation& call, const char* key) {
  return args::required(call.args, call.command, key, args::read_text);
}

// A command in the table with this handler is answered with an error of its own, whereas a command
// left out of the table makes `handle` return false.
Handler unsupported() {
  return [](AppHandle&, const Invocation& call) -> Result<Json> {
    return fail(call.command + " is not supported on this platform");
  };
}

// Every command the permission data lists for the shell's plugin of that name.
std::unique_ptr<Plugin> unsupported_plugin(std::string name) {
  std::unordered_map<std::string, Handler> table;
  for (const auto& manifest : config::plugin_manifests()) {
    // The permission data prefixes these names with "core:", while the service registers under the
    // bare name: "menu" takes its commands from "core:menu". With no matching manifest the table
    // stays empty and no command is recognised.
    if (manifest.plugin != "core:" + name) continue;
    for (const auto& command : manifest.commands) table[command] = unsupported();
  }
  return std::make_unique<TablePlugin>(std::move(name), std::move(table));
}

Json size_json(const Size& s) { return Json{{"width", s.width}, {"height", s.height}}; }
Json point_json(const Point& p) { return Json{{"x", p.x}, {"y", p.y}}; }
// Bounds are multiplied by the scale factor on the way out: a width of 1920 at factor 2 is
// reported as 3840.
Json monitor_json(const Monitor& m) {
  return Json{{"name", m.name},
              {"position", point_json({m.bounds.x * m.scale_factor, m.bounds.y * m.scale_factor})},
              {"size", size_json({m.bounds.width * m.scale_factor, m.bounds.height * m.scale_factor})},
              {"workArea",
               {{"position", point_json({m.work_area.x, m.work_area.y})},
                {"size", size_json({m.work_area.width, m.work_area.height})}}},
              {"scaleFactor", m.scale_factor}};
}

// Window queries act on the calling window unless a label is given.
std::shared_ptr<Window> target_window(AppHandle& app, const Invocation& call) {
  // A label that is not a string is ignored and the calling window stays the target. A string
  // label replaces it even when no window has that name; there is no falling back to the caller.
  std::string label = call.window_label;
  if (auto it = call.args.find("label"); it != call.args.end() && it->is_string()) label = it->get<std::string>();
  return app.get_window(label);
}

// Turns a function that needs a window into a table handler. The shared pointer keeps the window
// alive while `f` runs, and a label without a window fails before `f` is reached, so `f` can take
// a reference.
template <class F>
Handler with_window(F f) {
  return [f](AppHandle& app, const Invocation& call) -> Result<Json> {
    auto window = target_window(app, call);
    if (!window) return fail("window not found");
    return f(app, *window, call);
  };
}

// The monitor a window is on: the one holding its position, else the primary one.
std::optional<Monitor> monitor_of(AppHandle& app, Window& w) {
  // The position alone decides, not how much of the window lies on each monitor. If the position
  // cannot be read, no monitor matches and the primary one is used; that may be missing too, so
  // callers must check the result.
  auto pos = w.outer_position();
  for (auto& m : app.monitors())
    if (pos && m.bounds.contains(*pos)) return m;
  return app.primary_monitor();
}

// Carries the error text over to the JSON result type, or converts the value, so that window
// getters can be returned directly.
template <class T>
Result<Json> to_json(Result<T> r) {
  if (!r) return fail(r.error());
  return Json(*r);
}

std::unique_ptr<Plugin> event_plugin(GtkApp& shell) {
  std::unordered_map<std::string, Handler> t;
  t["listen"] = [&shell](AppHandle&, const Invocation& call) -> Result<Json> {
    auto event = text_arg(call, "event");
    if (!event) return fail(event.error());
    // Interest is recorded under the calling window's label, so `unlisten` has to come from the
    // same window with the same event name.
    shell.add_listener(call.window_label, *event);
    // The page gets its own handler value back as the listener's id, or 0 when it sent none.
    return call.args.value("handler", Json(0));
  };
  t["unlisten"] = [&shell](AppHandle&, const Invocation& call) -> Result<Json> {
    auto event = text_arg(call, "event");
    if (!event) return fail(event.error());
    shell.remove_listener(call.window_label, *event);
    return nullptr;
  };
  t["emit"] = [](AppHandle& app, const Invocation& call) -> Result<Json> {
    auto event = text_arg(call, "event");
    if (!event) return fail(event.error());
    // An event without a payload is sent with null.
    app.emit(*event, call.args.value("payload", Json()));
    return nullptr;
  };
  t["emit_to"] = [](AppHandle& app, const Invocation& call) -> Result<Json> {
    auto event = text_arg(call, "event");
    if (!event) return fail(event.error());
    // A label, or a target record {kind, label}.
    Json target = call.args.value("target", Json());
    // Both "main" and {"kind": "Window", "label": "main"} lead to the label "main"; the kind is
    // not read. The pointer refers into the local `target`, and it is null only when a record has
    // no label, which selects the error text below.
    const Json* label_value = &target;
    if (target.is_object()) {
      auto it = target.find("label");
      label_value = it == target.end() ? nullptr : &*it;
    }
    std::string label = label_value && label_value->is_string() ? label_value->get<std::string>() : std::string();
    // An empty label is refused together with a missing or wrongly typed one, so an event is not
    // sent to a nameless target.
    if (label.empty())
      return fail(args::refusal(call.command, "target",
                                label_value ? args::invalid_type(*label_value, "a window label") : "expected a window label"));
    app.emit_to(label, *event, call.args.value("payload", Json()));
    return nullptr;
  };
  return std::make_unique<TablePlugin>("event", std::move(t));
}

std::unique_ptr<Plugin> app_plugin(GtkApp& shell) {
  std::unordered_map<std::string, Handler> t;
  t["version"] = [&shell](AppHandle&, const Invocation&) -> Result<Json> { return shell.context().config.version; };
  // The name comes from the package data, while version and identifier come from the
  // configuration.
  t["name"] = [&shell](AppHandle&, const Invocation&) -> Result<Json> { return shell.context().package.name; };
  t["identifier"] = [&shell](AppHandle&, const Invocation&) -> Result<Json> {
    return shell.context().config.identifier;
  };
  t["shell_version"] = [](AppHandle&, const Invocation&) -> Result<Json> { return std::string("1.0.0"); };
  t["bundle_type"] = [](AppHandle&, const Invocation&) -> Result<Json> { return nullptr; };
  // These two stay in the table so that a page calling them gets the "not supported" error.
  t["register_listener"] = unsupported();
  t["remove_listener"] = unsupported();
  return std::make_unique<TablePlugin>("app", std::move(t));
}

std::unique_ptr<Plugin> path_plugin() {
  std::unordered_map<std::string, Handler> t;
  t["normalize"] = [](AppHandle&, const Invocation& call) -> Result<Json> {
    auto p = text_arg(call, "path");
    if (!p) return fail(p.error());
    return path_normalize(*p);
  };
  t["join"] = [](AppHandle&, const Invocation& call) -> Result<Json> {
    // A missing list counts as an empty one, which joins to ".". One entry that is not a string
    // refuses the whole call.
    auto paths = call.args.value("paths", Json::array());
    if (!paths.is_array()) return fail("invalid args `paths` for command `join`: expected an array");
    std::vector<std::string> parts;
    for (auto& p : paths) {
      if (!p.is_string()) return fail("invalid args `paths` for command `join`: expected strings");
      parts.push_back(p.get<std::string>());
    }
    return path_join(parts);
  };
  t["resolve"] = [](AppHandle&, const Invocation& call) -> Result<Json> {
    auto paths = call.args.value("paths", Json::array());
    // Starts at the process's working directory, and an absolute entry replaces what was gathered
    // so far: from /home/u, the entries "a", "/etc", "b" give /etc/b. Entries that are not strings
    // are skipped here, unlike in `join`.
    std::filesystem::path out = std::filesystem::current_path();
    for (auto& p : paths)
      if (p.is_string()) out /= p.get<std::string>();
    return path_normalize(out.string());
  };
  t["dirname"] = [](AppHandle&, const Invocation& call) -> Result<Json> {
    auto p = text_arg(call, "path");
    if (!p) return fail(p.error());
    return path_dirname(*p);
  };
  t["basename"] = [](AppHandle&, const Invocation& call) -> Result<Json> {
    auto p = text_arg(call, "path");
    if (!p) return fail(p.error());
    // Without `ext` the empty default is passed on and nothing is cut from the name.
    auto ext = args::optional(call.args, call.command, "ext", args::read_text, std::string());
    if (!ext) return fail(ext.error());
    return path_basename(*p, *ext);
  };
  t["extname"] = [](AppHandle&, const Invocation& call) -> Result<Json> {
    auto p = text_arg(call, "path");
    if (!p) return fail(p.error());
    return path_extname(*p);
  };
  t["is_absolute"] = [](AppHandle&, const Invocation& call) -> Result<Json> {
    auto p = text_arg(call, "path");
    if (!p) return fail(p.error());
    return !p->empty() && (*p)[0] == '/';
  };
  // Directories by the numeric kinds of the page-side path API; the ones this program uses.
  t["resolve_directory"] = [](AppHandle& app, const Invocation& call) -> Result<Json> {
    Json dir = call.args.value("directory", Json());
    // Numbers are turned into their text, so 14 becomes "14" and one chain of comparisons serves
    // names and numbers alike. Any other type becomes "-1", which matches no branch.
    std::string kind = dir.is_string()            ? dir.get<std::string>()
                       : dir.is_number_integer() ? dir.dump()
                                                 : std::string("-1");
    // Begins as a failure, so a kind that no branch below recognises falls through to this error.
    Result<std::filesystem::path> base = fail("unknown directory");
    if (kind == "AppData" || kind == "AppConfig" || kind == "AppLocalData" || kind == "14" || kind == "13" ||
        kind == "15")
      base = app.app_data_dir();
    else if (kind == "AppLog" || kind == "17")
      base = app.app_log_dir();
    else if (kind == "Home" || kind == "21")
      base = std::filesystem::path(std::getenv("HOME") ? std::getenv("HOME") : "/");
    else if (kind == "Temp" || kind == "12")
      base = std::filesystem::temp_directory_path();
    if (!base) return fail(base.error());
    std::filesystem::path out = *base;
    // A missing or non-string `path` leaves the base directory itself as the answer.
    if (auto p = call.args.find("path"); p != call.args.end() && p->is_string()) out /= p->get<std::string>();
    return out.string();
  };
  return std::make_unique<TablePlugin>("path", std::move(t));
}

// Commands wrapped in `with_window` or `flag` fail for an unknown label. The theme, window list,
// monitor and cursor queries ask the application or GTK and ignore the label, except
// `current_monitor`, which needs a window to start from.
std::unique_ptr<Plugin> window_plugin() {
  std::unordered_map<std::string, Handler> t;
  t["is_visible"] = with_window([](AppHandle&, Window& w, const Invocation&) { return to_json(w.is_visible()); });
  t["is_focused"] = with_window([](AppHandle&, Window& w, const Invocation&) { return to_json(w.is_focused()); });
  t["title"] = with_window([](AppHandle&, Window& w, const Invocation&) { return to_json(w.title()); });
  t["scale_factor"] = with_window([](AppHandle&, Window& w, const Invocation&) { return to_json(w.scale_factor()); });
  t["inner_size"] = with_window([](AppHandle&, Window& w, const Invocation&) -> Result<Json> {
    auto s = w.inner_size();
    if (!s) return fail(s.error());
    return size_json(*s);
  });
  t["outer_size"] = with_window([](AppHandle&, Window& w, const Invocation&) -> Result<Json> {
    auto s = w.outer_size();
    if (!s) return fail(s.error());
    return size_json(*s);
  });
  t["inner_position"] = with_window([](AppHandle&, Window& w, const Invocation&) -> Result<Json> {
    auto p = w.outer_position();
    if (!p) return fail(p.error());
    return point_json(*p);
  });
  // Both names share one handler. References into an unordered_map stay valid when another key is
  // inserted, so copying from one entry into a new one is sound.
  t["outer_position"] = t["inner_position"];
  t["set_size"] = with_window([](AppHandle& app, Window& w, const Invocation& call) -> Result<Json> {
    Json value = call.args.value("value", Json());
    // Accepts a size wrapped as "Logical" or "Physical", or a bare one: {"Logical": {"width": 800,
    // "height": 600}} and {"width": 800, "height": 600} set the same size.
    Json size = value.is_object() && value.contains("Logical") ? value["Logical"]
                : value.is_object() && value.contains("Physical") ? value["Physical"]
                                                                  : value;
    // A missing field reads as null, so one test refuses absent and wrongly typed numbers alike
    // before they are converted to double below.
    if (!size.is_object() || !size.value("width", Json()).is_number() || !size.value("height", Json()).is_number())
      return fail("invalid args `value` for command `set_size`: expected a size");
    // The work area of the window's current monitor goes to the clamp as its limit; with no
    // monitor known, the clamp gets none.
    auto monitor = monitor_of(app, w);
    auto ok = w.set_size(clamp_window_size({size["width"].get<double>(), size["height"].get<double>()},
                                           monitor ? std::optional<Rect>(monitor->work_area) : std::nullopt));
    if (!ok) return fail(ok.error());
    return nullptr;
  });
  t["start_dragging"] = with_window([](AppHandle&, Window& w, const Invocation&) -> Result<Json> {
    GtkWidget* widget = static_cast<GtkWidget*>(w.native_window());
    if (!widget) return fail("window not found");
    // The window manager takes over the press that started the drag; with that press already
    // released it would start a move that no button ends.
    const ButtonPress* press = button_press_of(widget);
    // Answered as a success: the button may go up while the page's request is still on its way,
    // which is no error of the page.
    if (!press->held) return nullptr;
    // GTK wants the button, root-window coordinates and timestamp of the press that began the
    // drag, not the pointer's present state.
    gtk_window_begin_move_drag(GTK_WINDOW(widget), gint(press->button), press->x_root, press->y_root, press->time);
    return nullptr;
  });
  t["internal_toggle_maximize"] = with_window([](AppHandle&, Window& w, const Invocation&) -> Result<Json> {
    GtkWidget* widget = static_cast<GtkWidget*>(w.native_window());
    if (!widget) return fail("window not found");
    // GTK only passes the wish to the window manager, so `is_maximized` asked right afterwards may
    // still give the old state.
    if (gtk_window_is_maximized(GTK_WINDOW(widget))) gtk_window_unmaximize(GTK_WINDOW(widget));
    else gtk_window_maximize(GTK_WINDOW(widget));
    return nullptr;
  });
  // Makes a handler from a GTK getter. The getters return gboolean, which is an int, so the
  // conversion to bool is what makes the page receive true or false instead of 1 or 0.
  auto flag = [](auto getter) {
    return with_window([getter](AppHandle&, Window& w, const Invocation&) -> Result<Json> {
      GtkWidget* widget = static_cast<GtkWidget*>(w.native_window());
      if (!widget) return fail("window not found");
      return bool(getter(GTK_WINDOW(widget)));
    });
  };
  t["is_maximized"] = flag([](GtkWindow* w) { return gtk_window_is_maximized(w); });
  t["is_decorated"] = flag([](GtkWindow* w) { return gtk_window_get_decorated(w); });
  t["is_resizable"] = flag([](GtkWindow* w) { return gtk_window_get_resizable(w); });
  t["is_closable"] = flag([](GtkWindow* w) { return gtk_window_get_deletable(w); });
  t["is_enabled"] = flag([](GtkWindow* w) { return gtk_widget_get_sensitive(GTK_WIDGET(w)); });
  // GTK has no separate flag for maximizing, so the resizable one answers.
  t["is_maximizable"] = flag([](GtkWindow* w) { return gtk_window_get_resizable(w); });
  // A fixed answer, but still through `flag`, so an unknown window fails like in the other
  // queries.
  t["is_minimizable"] = flag([](GtkWindow*) { return true; });
  t["is_always_on_top"] = with_window([](AppHandle&, Window&, const Invocation&) -> Result<Json> { return false; });
  t["is_fullscreen"] = flag([](GtkWindow* w) {
    // The GDK window does not exist until the widget is realized; until then the answer is false.
    // `is_minimized` follows the same pattern.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN);
  });
  t["is_minimized"] = flag([](GtkWindow* w) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
  });
  t["theme"] = [](AppHandle&, const Invocation&) -> Result<Json> {
    // g_object_get writes a whole gboolean through the pointer, so this must not become a bool,
    // which is smaller.
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return std::string(dark ? "dark" : "light");
  };
  t["get_all_windows"] = [](AppHandle& app, const Invocation&) -> Result<Json> {
    Json out = Json::array();
    for (auto& w : app.windows()) out.push_back(w->label());
    return out;
  };
  t["available_monitors"] = [](AppHandle& app, const Invocation&) -> Result<Json> {
    Json out = Json::array();
    for (auto& m : app.monitors()) out.push_back(monitor_json(m));
    return out;
  };
  t["primary_monitor"] = [](AppHandle& app, const Invocation&) -> Result<Json> {
    auto m = app.primary_monitor();
    // No primary monitor is answered with null, not with an error; `current_monitor` does the
    // same.
    return m ? monitor_json(*m) : Json();
  };
  t["current_monitor"] = with_window([](AppHandle& app, Window& w, const Invocation&) -> Result<Json> {
    auto m = monitor_of(app, w);
    return m ? monitor_json(*m) : Json();
  });
  t["monitor_from_point"] = [](AppHandle& app, const Invocation& call) -> Result<Json> {
    // A missing coordinate counts as 0. The first monitor holding the point wins, and a point
    // outside them all gives null.
    auto x = args::optional(call.args, call.command, "x", args::read_f64, 0.0);
    if (!x) return fail(x.error());
    auto y = args::optional(call.args, call.command, "y", args::read_f64, 0.0);
    if (!y) return fail(y.error());
    Point p{*x, *y};
    for (auto& m : app.monitors())
      if (m.bounds.contains(p)) return monitor_json(m);
    return nullptr;
  };
  t["cursor_position"] = [](AppHandle& app, const Invocation&) -> Result<Json> {
    auto p = app.cursor_position();
    // Unlike the monitor queries, a missing value is an error here.
    if (!p) return fail("cursor position unavailable");
    return point_json(*p);
  };
  return std::make_unique<TablePlugin>("window", std::move(t));
}

std::unique_ptr<Plugin> webview_plugin() {
  std::unordered_map<std::string, Handler> t;
  t["get_all_webviews"] = [](AppHandle& app, const Invocation&) -> Result<Json> {
    Json out = Json::array();
    // A window and its web view share one label, so the same value fills both fields.
    for (auto& w : app.windows()) out.push_back(Json{{"label", w->label()}, {"windowLabel", w->label()}});
    return out;
  };
  t["webview_size"] = with_window([](AppHandle&, Window& w, const Invocation&) -> Result<Json> {
    auto s = w.inner_size();
    if (!s) return fail(s.error());
    return size_json(*s);
  });
  // The view is reported with the window's inner size, so its position within the window is the
  // origin. The wrapper is kept so that an unknown label still fails.
  t["webview_position"] = with_window([](AppHandle&, Window&, const Invocation&) -> Result<Json> {
    return point_json({0, 0});
  });
  t["internal_toggle_devtools"] = with_window([](AppHandle&, Window& w, const Invocation&) -> Result<Json> {
    auto* view = static_cast<WebKitWebView*>(w.native_webview());
    if (!view) return fail("window not found");
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    // The inspector opens only where the view's settings allow developer extras; otherwise the
    // page is told why nothing appears.
    if (!webkit_settings_get_enable_developer_extras(settings)) return fail("Developer tools are disabled");
    webkit_web_inspector_show(webkit_web_view_get_inspector(view));
    return nullptr;
  });
  return std::make_unique<TablePlugin>("webview", std::move(t));
}

}  // namespace

std::unique_ptr<Plugin> make_path_plugin() { return path_plugin(); }
std::unique_ptr<Plugin> make_window_plugin() { return window_plugin(); }

// The order here is the order of the returned list. None of these services overrides `init`, so
// none depends on another having started first.
std::vector<std::unique_ptr<Plugin>> make_core_plugins(GtkApp& app) {
  std::vector<std::unique_ptr<Plugin>> out;
  out.push_back(event_plugin(app));
  out.push_back(app_plugin(app));
  out.push_back(path_plugin());
  out.push_back(window_plugin());
  out.push_back(webview_plugin());
  // The page's image, menu and tray APIs: the menu-bar icon and the menus are native here.
  for (const char* name : {"image", "menu", "tray", "resources"}) out.push_back(unsupported_plugin(name));
  return out;
}

std::unique_ptr<Plugin> make_process_plugin() {
  std::unordered_map<std::string, Handler> t;
  t["exit"] = [](AppHandle& app, const Invocation& call) -> Result<Json> {
    // A missing code means 0. A code of the wrong type is refused and the program keeps running.
    auto code = args::optional(call.args, call.command, "code", args::read_i32, 0);
    if (!code) return fail(code.error());
    app.exit(*code);
    return nullptr;
  };
  t["restart"] = [](AppHandle& app, const Invocation&) -> Result<Json> {
    // Only a failed restart has an error to report to the page.
    if (auto ok = app.restart(); !ok) return fail(ok.error());
    return nullptr;
  };
  return std::make_unique<TablePlugin>("process", std::move(t));
}

namespace {
// Has a start-up step and no commands: `init` starts logging in the log directory under the
// product name, and fails if that directory cannot be determined.
class LoggerPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "log"; }
  VoidResult init(AppHandle& app) override {
    auto dir = app.app_log_dir();
    if (!dir) return fail(dir.error());
    logging::init(*dir, app.product_name());
    return {};
  }
  bool handle(AppHandle&, const Invocation&, Responder) override { return false; }
};

// Holds a name in the list of services and nothing else; every call returns false, leaving the
// responder unused.
class UngrantedPlugin final : public Plugin {
 public:
  explicit UngrantedPlugin(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  bool handle(AppHandle&, const Invocation&, Responder) override { return false; }

 private:
  std::string name_;
};
}  // namespace

std::unique_ptr<Plugin> make_logger_plugin() { return std::make_unique<LoggerPlugin>(); }
std::unique_ptr<Plugin> make_ungranted_plugin(std::string name) {
  return std::make_unique<UngrantedPlugin>(std::move(name));
}

// ---- path helpers (POSIX semantics) ----

std::string path_normalize(const std::string& path) {
  // Splits at "/", drops empty and "." parts, and lets ".." take back the part before it:
  // "/a/./b/../c" keeps "a" and "c" and gives "/a/c". The disk is not consulted, so symbolic links
  // are not resolved.
  if (path.empty()) return ".";
  bool absolute = path[0] == '/';
  std::vector<std::string> parts;
  std::size_t i = 0;
  // The bound includes the size so that the text after the last slash is handled even when empty.
  // For "a/" the index runs 0, 2, 3: the pass at 2 yields an empty part, and 3 ends the loop.
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    if (part == "..") {
      // Only a real name can be taken back. At the root ".." has no effect, so "/../a" gives "/a";
      // in a relative path it is kept, so "../../a" stays as it is.
      if (!parts.empty() && parts.back() != "..") parts.pop_back();
      else if (!absolute) parts.push_back("..");
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t k = 0; k < parts.size(); ++k) out += (k ? "/" : "") + parts[k];
  // Reached by relative paths whose parts cancel out, such as "a/.."; an absolute path has at
  // least its "/".
  if (out.empty()) return ".";
  return out;
}

std::string path_join(const std::vector<std::string>& parts) {
  std::string joined;
  for (auto& p : parts) {
    if (p.empty()) continue;
    // A later part with a leading slash is appended, not taken as a new root: "a" and "/b" become
    // "a//b", then "a/b". No parts at all give ".".
    joined += joined.empty() ? p : "/" + p;
  }
  return path_normalize(joined);
}

std::string path_dirname(const std::string& path) {
  // Normalizing first removes a trailing slash, so "/a/b/" gives "/a". A single name gives ".",
  // and "/a" gives "/", where cutting at the slash would leave nothing.
  std::string n = path_normalize(path);
  auto slash = n.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return n.substr(0, slash);
}

std::string path_basename(const std::string& path, const std::string& ext) {
  std::string n = path_normalize(path);
  auto slash = n.rfind('/');
  // For "/" this is the empty string, since the cut starts at the end of the text.
  std::string base = slash == std::string::npos ? n : n.substr(slash + 1);
  // The strict size test keeps a name that consists of the extension alone: with ".txt", "b.txt"
  // becomes "b" but ".txt" stays.
  if (!ext.empty() && base.size() > ext.size() && base.ends_with(ext)) base.resize(base.size() - ext.size());
  return base;
}

std::string path_extname(const std::string& path) {
  std::string base = path_basename(path);
  auto dot = base.rfind('.');
  // A leading dot marks a hidden file, not an extension: ".profile" gives "", while "a.tar.gz"
  // gives ".gz".
  if (dot == std::string::npos || dot == 0) return "";
  return base.substr(dot);
}

}  // namespace app_lib::shell::plugins
