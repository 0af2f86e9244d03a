/*
 * Runs the GTK main loop and ties the WebKit pages to the program's windows, plugins and commands.
 * run initialises the plugins, builds the web context and starts the main window from inside the
 * loop. A page's request enters dispatch_request, is routed to a plugin or the command handler,
 * and its answer returns on the main thread. Calls from other threads that need GTK go through
 * post_to_main or call_on_main, while spawn uses a thread pool. windows_mutex_ guards the window
 * list and the listener table, which together decide the pages an event script reaches.
 */
#include "shell/gtk_app.h"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <glib-unix.h>

#include <algorithm>
#include <asio/post.hpp>
#include <csignal>
#include <asio/thread_pool.hpp>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <utility>

#include "base/logging.h"
#include "config/command_permissions.h"
#include "shell/gtk_window.h"
#include "shell/single_instance.h"
#include "shell/main_thread.h"
#include "shell/main_window_options.h"
#include "shell/prepared_assets.h"
#include "shell/private_file.h"
#include "shell/start_step.h"

namespace app_lib::shell {

namespace {
constexpr const char* kTarget = "app_lib::shell";
GtkApp* g_instance = nullptr;
std::vector<std::string> g_argv;
// The program file as started: after a self-update that path holds the new program.
std::string g_program;

std::filesystem::path home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  return "/tmp";
}

std::filesystem::path xdg_dir(const char* variable, const char* fallback) {
  // An empty or relative value counts as unset, since a relative one would depend on the working
  // directory: XDG_DATA_HOME=data still gives .local/share under the home folder.
  if (const char* value = std::getenv(variable); value && *value && value[0] == '/') return value;
  return home_dir() / fallback;
}

// Creates the folder (and its parents) readable by the user alone.
Result<std::filesystem::path> private_dir(const std::filesystem::path& dir) {
  if (auto made = ensure_private_dir(dir); !made)
    return fail("Failed to create directory " + dir.string() + ": " + std::generic_category().message(made.error()));
  return dir;
}

void read_own_arguments() {
  // The kernel separates the arguments with NUL bytes, so reading up to each NUL keeps spaces and
  // empty arguments intact.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string arg;
  while (std::getline(in, arg, '\0')) g_argv.push_back(arg);
  std::error_code ec;
  // Read at start-up because the link names a deleted file once the program file has been
  // replaced. On failure the path stays empty and restart falls back to /proc/self/exe.
  g_program = std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

// The leading test makes the script do nothing in a page that has no bridge object. Invalid UTF-8
// in the payload is replaced, so a bad string does not make the dump throw.
std::string event_script(std::string_view event, const Json& payload) {
  // Both values are JSON literals, never text spliced into the script.
  return "window.__VUMO_IPC__ && window.__VUMO_IPC__.dispatch(" + Json(std::string(event)).dump() + ", " +
         payload.dump(-1, ' ', false, Json::error_handler_t::replace) + ");";
}
}  // namespace

struct GtkApp::Pool {
  // hardware_concurrency may answer 0 when the count is unknown, so four threads is the floor: 2
  // cores give 4 threads, 16 cores give 16.
  asio::thread_pool pool{std::max(4u, std::thread::hardware_concurrency())};
};

GtkApp* GtkApp::instance() { return g_instance; }

GtkApp::GtkApp(config::AppContext context)
    : context_(std::move(context)), main_thread_(std::this_thread::get_id()), pool_(std::make_unique<Pool>()) {
  g_instance = this;
  read_own_arguments();
}

GtkApp::~GtkApp() {
  // New posts are refused first, since the loop that would run them is over. The join then waits
  // for the pool's tasks while the members they may use still exist.
  accepting_posts_ = false;
  pool_->pool.join();
  g_instance = nullptr;
}

void GtkApp::add_plugin(std::unique_ptr<Plugin> plugin) { plugins_.push_back(std::move(plugin)); }

// Picks the start page, scripts and styles for the prepared store. The scheme handler asks that
// store first and turns to the asset table when it gives nothing, so an asset left out here is
// still served.
void GtkApp::prepare_page_assets(int pages) {
  std::vector<std::string> keys;
  for (const auto& key : context_.assets.keys())
    if (key == "/index.html" || key.ends_with(".js") || key.ends_with(".css")) keys.push_back(key);
  prepared_ = std::make_unique<PreparedAssets>(context_.assets, std::move(keys), pages);
  // Should fewer pages load at start than said, what is left goes after a while.
  constexpr guint kKeepSeconds = 10;
  g_timeout_add_seconds(kKeepSeconds, +[](gpointer self) -> gboolean {
    static_cast<GtkApp*>(self)->prepared_->release();
    return G_SOURCE_REMOVE;
  }, this);
}

// run calls this before the idle step that makes the first window, so the context, its languages
// and its scheme are in place when a page loads.
void GtkApp::init_web_context() {
  auto data = app_data_dir();
  std::string base = data ? (*data / "webkit").string() : std::string();
  std::string cache = (xdg_dir("XDG_CACHE_HOME", ".cache") / context_.config.identifier / "webkit").string();
  // Without a data folder the base directory is passed as null, which leaves the choice to WebKit.
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", base.empty() ? nullptr : base.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(manager);
  // The context holds its own reference to the manager, so the one from creation is dropped.
  g_object_unref(manager);
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  // The pages' navigator.language follows the session's language settings.
  std::vector<std::string> languages;
  for (const char* const* name = g_get_language_names(); name && *name; ++name) {
    // Locale names become language tags: a list of de_DE.UTF-8, de_DE, de, C ends up as de-de, de.
    // Names with an encoding or modifier are skipped, and the first of any duplicates keeps its
    // rank.
    std::string tag(*name);
    if (tag == "C" || tag == "POSIX" || tag.find('.') != std::string::npos || tag.find('@') != std::string::npos)
      continue;
    std::replace(tag.begin(), tag.end(), '_', '-');
    std::transform(tag.begin(), tag.end(), tag.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (std::find(languages.begin(), languages.end(), tag) == languages.end()) languages.push_back(tag);
  }
  if (!languages.empty()) {
    // The list borrows the strings' memory, so languages must not change until the call below is
    // done; WebKit finds the end by the null entry.
    std::vector<const char*> list;
    for (auto& l : languages) list.push_back(l.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(web_context_, list.data());
  }

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  // WebKit withholds some web features from origins it does not regard as secure, so the scheme of
  // the program's own pages is declared before a page loads.
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);

  webkit_web_context_register_uri_scheme(
      web_context_, kAppScheme,
      [](WebKitURISchemeRequest* request, gpointer self) {
        auto* app = static_cast<GtkApp*>(self);
        const char* requested = webkit_uri_scheme_request_get_path(request);
        const std::string path = requested ? requested : "/";
        PreparedAssets::Bytes bytes = app->prepared_ ? app->prepared_->take(path) : nullptr;
        std::string mime_type;
        if (bytes) {
          mime_type = config::mime_type_for(path);
        } else {
          auto served = app->context_.assets.resolve_request(path);
          if (!served) {  // the asset table has logged why
            // The request has to be finished on this path too, or the page would go on waiting for
            // the asset.
            GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Asset not found");
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
          }
          bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(served->bytes));
          mime_type = std::move(served->mime_type);
        }
        // GBytes only borrows the vector's memory. This heap-held shared pointer keeps the vector
        // alive until the last reference to the GBytes goes and the free function deletes it.
        auto* held = new PreparedAssets::Bytes(bytes);
        GBytes* data = g_bytes_new_with_free_func(
            bytes->data(), bytes->size(), [](gpointer p) { delete static_cast<PreparedAssets::Bytes*>(p); }, held);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
        // The stream keeps its own reference to the data, so this one can go before WebKit has
        // read anything.
        g_bytes_unref(data);
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(bytes->size()));
        webkit_uri_scheme_response_set_content_type(response, mime_type.c_str());
        webkit_uri_scheme_response_set_status(response, 200, "OK");
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
      },
      this, nullptr);
}

// Finds an existing view for a new one to be related to. A window whose page has not been opened
// may have no view yet and is passed over; nullptr means there is none at all.
WebKitWebView* GtkApp::related_view() {
  std::lock_guard lock(windows_mutex_);
  for (auto& w : windows_)
    if (w->view()) return w->view();
  return nullptr;
}

void GtkApp::load_page(const std::string& label, WebKitWebView* view, const std::string& url) {
  if (label == "main") {
    // The page tells when its first screen is drawn; the other windows' pages open then.
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    // Registered before the load starts, so an early message from the page is not lost. The name
    // must match the detail of the signal connected below.
    webkit_user_content_manager_register_script_message_handler(content, "firstScreen");
    g_signal_connect(content, "script-message-received::firstScreen",
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
                       static_cast<GtkApp*>(data)->open_deferred_pages();
                     }),
                     this);
  }
  webkit_web_view_load_uri(view, url.c_str());
}

void GtkApp::defer_page(const std::shared_ptr<GtkWebWindow>& window) {
  // One timer serves all deferred windows and runs from the first deferral; later ones do not
  // extend the wait.
  if (!deferral_timer_started_) {
    deferral_timer_started_ = true;
    // Should the main page never draw its first screen (a failed load, a session check that waits
    // on the network), the others still open.
    constexpr guint kLongestWaitMs = 2000;
    g_timeout_add(kLongestWaitMs, +[](gpointer data) -> gboolean {
      static_cast<GtkApp*>(data)->open_deferred_pages();
      return G_SOURCE_REMOVE;
    }, this);
  }
  // Only a weak reference is kept, as the lock call in open_deferred_pages shows: a window closed
  // while waiting is not kept alive and is skipped.
  deferred_pages_.push_back(window);
}

void GtkApp::open_deferred_pages() {
  // Set before the loop so that windows created from now on open at once. Both the page's message
  // and the timer can lead here; the exchange empties the list first, so the second call finds
  // nothing to open again.
  main_page_drawn_ = true;
  for (auto& deferred : std::exchange(deferred_pages_, {}))
    if (auto window = deferred.lock()) window->open_page();
}

Result<int> GtkApp::run() {
  // The thread that calls run becomes the main thread, even if the object was constructed on
  // another one.
  main_thread_ = std::this_thread::get_id();
  for (auto& plugin : plugins_) {
    // A plugin that fails ends the start before the web context or a window exists.
    if (auto ok = plugin->init(*this); !ok)
      return fail("failed to initialise the " + std::string(plugin->name()) + " service: " + ok.error());
  }
  init_web_context();

  WindowOptions main = main_window_options(context_.config.main_window);

  // A session logout or `kill` ends the program as Quit does, so the web engine can finish its
  // writes (local storage) before the process goes.
  for (int sig : {SIGTERM, SIGINT, SIGHUP})
    g_unix_signal_add(sig, [](gpointer self) -> gboolean {
      // GLib calls this from the main loop and not from inside the signal handler, so ordinary
      // code such as exit may run here.
      static_cast<GtkApp*>(self)->exit(0);
      return G_SOURCE_CONTINUE;
    }, this);

  // exit stops the loop only while this is true, so it is set before gtk_main and covers a quit
  // asked for during the start step.
  loop_running_ = true;
  // The main window and the setup step run once the loop has started.
  std::optional<std::string> start_error;
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        // The pair carries a copy of the window options but only a pointer to start_error, which
        // lives on run's stack and stays valid while gtk_main has not returned.
        auto* pair = static_cast<std::pair<GtkApp*, std::pair<WindowOptions, std::optional<std::string>*>>*>(data);
        GtkApp* app = pair->first;
        *pair->second.second = run_start_step(*app, pair->second.first, app->setup_);
        // A failed start ends the loop, and run then returns the error in place of an exit code.
        if (*pair->second.second) gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      new std::pair<GtkApp*, std::pair<WindowOptions, std::optional<std::string>*>>(this, {main, &start_error}),
      [](gpointer data) {
        delete static_cast<std::pair<GtkApp*, std::pair<WindowOptions, std::optional<std::string>*>>*>(data);
      });
  gtk_main();
  loop_running_ = false;
  // From here on post_to_main refuses work from other threads, as no loop is left to run it.
  accepting_posts_ = false;
  if (start_error) return fail(*start_error);
  return exit_code_;
}

// Runs the script in each listening window, or in the one named by a non-empty label. Both callers
// make sure this happens on the main thread.
void GtkApp::send_event_script(const std::string& label, const std::string& event, const std::string& script) {
  std::vector<std::shared_ptr<GtkWebWindow>> targets;
  {
    std::lock_guard lock(windows_mutex_);
    for (auto& w : windows_) {
      if (!label.empty() && w->label() != label) continue;
      auto it = listeners_.find(w->label());
      if (it == listeners_.end() || !it->second.contains(event)) continue;
      targets.push_back(w);
    }
  }
  // The scripts run after the lock is released, so code reached from eval can call methods that
  // take windows_mutex_. The shared pointers keep the windows alive meanwhile.
  for (auto& w : targets) (void)w->eval(script);
}

void GtkApp::emit(std::string_view event, const Json& payload) {
  // The name and the payload are turned into owned strings here, because a posted task may run
  // after the caller's arguments are gone.
  std::string name(event), script = event_script(event, payload);
  if (is_main_thread()) return send_event_script("", name, script);
  (void)post_to_main([this, name, script] { send_event_script("", name, script); });
}

void GtkApp::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  std::string target(label), name(event), script = event_script(event, payload);
  if (is_main_thread()) return send_event_script(target, name, script);
  (void)post_to_main([this, target, name, script] { send_event_script(target, name, script); });
}

void GtkApp::add_listener(const std::string& label, const std::string& event) {
  std::lock_guard lock(windows_mutex_);
  listeners_[label].insert(event);
}

void GtkApp::remove_listener(const std::string& label, const std::string& event) {
  std::lock_guard lock(windows_mutex_);
  auto it = listeners_.find(label);
  if (it == listeners_.end()) return;
  // Erasing by iterator takes out a single entry, even from a container that holds equal ones.
  if (auto e = it->second.find(event); e != it->second.end()) it->second.erase(e);
}

std::shared_ptr<Window> GtkApp::get_window(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  // A window can be destroyed and still be listed until forget_window removes it, so such windows
  // are treated as absent.
  for (auto& w : windows_)
    if (w->label() == label && !w->is_destroyed()) return w;
  return nullptr;
}

std::vector<std::shared_ptr<Window>> GtkApp::windows() {
  std::lock_guard lock(windows_mutex_);
  std::vector<std::shared_ptr<Window>> out;
  for (auto& w : windows_)
    if (!w->is_destroyed()) out.push_back(w);
  return out;
}

Result<std::shared_ptr<Window>> GtkApp::create_window(const WindowOptions& options) {
  if (!is_main_thread()) return fail("Windows can only be created on the main thread");
  // The lock is not held from this check to the insertion below. That is enough because windows
  // are added on the main thread alone, so no second creation can slip in between.
  if (get_window(options.label)) return fail("a window with label `" + options.label + "` already exists");
  // The other windows' pages share the main page's web process: they open once the main page has
  // drawn its first screen (the page tells), so neither making their views nor loading their
  // pages holds up its first paint or the start-up calls that lead to that screen.
  const bool open_now = options.label == "main" || main_page_drawn_;
  // Built outside the lock, so the constructor may call methods here that take windows_mutex_.
  auto window = std::make_shared<GtkWebWindow>(*this, options, open_now);
  {
    std::lock_guard lock(windows_mutex_);
    windows_.push_back(window);
  }
  if (!open_now) defer_page(window);
  return std::shared_ptr<Window>(window);
}

void GtkApp::forget_window(GtkWebWindow& window) {
  // Locals are destroyed in reverse order, so this must stay declared above the lock. If it holds
  // the last reference, the window is gone on return, and a caller that still needs it must own
  // one too.
  std::shared_ptr<GtkWebWindow> keep;
  std::lock_guard lock(windows_mutex_);
  // A later window with the same label starts without the old page's listeners.
  listeners_.erase(window.label());
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (it->get() == &window) {
      keep = *it;  // destroyed after the lock is released
      windows_.erase(it);
      break;
    }
  }
}

void GtkApp::on_window_event(GtkWebWindow& window, WindowEvent& event) {
  // The event is passed by reference, so the handler's prevent_close reaches the window that
  // raised it.
  if (window_event_handler_) window_event_handler_(*this, window, event);
}

std::vector<Monitor> GtkApp::monitors() {
  auto query = [] {
    std::vector<Monitor> out;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return out;
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      GdkMonitor* m = gdk_display_get_monitor(display, i);
      GdkRectangle geometry, work;
      gdk_monitor_get_geometry(m, &geometry);
      gdk_monitor_get_workarea(m, &work);
      // GDK may know no model name; the monitor's index then makes one, such as "monitor-0".
      const char* model = gdk_monitor_get_model(m);
      // Where GDK names no primary monitor the first counts as primary, so primary_monitor finds
      // one whenever the list is not empty.
      out.push_back(Monitor{model ? model : ("monitor-" + std::to_string(i)),
                            {double(geometry.x), double(geometry.y), double(geometry.width), double(geometry.height)},
                            {double(work.x), double(work.y), double(work.width), double(work.height)},
                            double(gdk_monitor_get_scale_factor(m)), m == primary || (!primary && i == 0)});
    }
    return out;
  };
  // The main thread asks directly, since waiting for its own loop would never end. Other threads
  // wait for the answer and get an empty list if none comes.
  if (is_main_thread()) return query();
  auto answer = call_on_main<std::vector<Monitor>>(*this, query);
  return answer ? *answer : std::vector<Monitor>{};
}

std::optional<Monitor> GtkApp::primary_monitor() {
  for (auto& m : monitors())
    if (m.primary) return m;
  return std::nullopt;
}

Result<Point> GtkApp::cursor_position() {
  auto query = []() -> Result<Point> {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return fail("No display to read the pointer position from");
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return fail("No pointer device to read the position of");
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return Point{double(x), double(y)};
  };
  if (is_main_thread()) return query();
  auto answer = call_on_main<Result<Point>>(*this, query);
  // Two failures are kept apart: here the main thread gave no answer, while an error inside the
  // answer is the query's own.
  if (!answer) return fail("The main thread is not available to read the pointer position");
  return std::move(*answer);
}

bool GtkApp::is_main_thread() const { return std::this_thread::get_id() == main_thread_; }

VoidResult GtkApp::post_to_main(std::function<void()> task) {
  if (is_main_thread()) {
    // The task has finished when the call returns here, whereas from another thread it may still
    // be waiting. A caller that holds a lock the task needs would block itself on this path.
    task();
    return {};
  }
  if (!accepting_posts_) return fail("The event loop has ended");
  // The task moves to the heap to outlive this call; the destroy callback deletes it once GLib
  // drops the source.
  auto* boxed = new std::function<void()>(std::move(task));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  return {};
}

// Tasks run on pool threads, possibly several at once, so one that touches windows has to go back
// through post_to_main.
void GtkApp::spawn(std::function<void()> task) { asio::post(pool_->pool, std::move(task)); }

Result<std::filesystem::path> GtkApp::app_data_dir() {
  return private_dir(xdg_dir("XDG_DATA_HOME", ".local/share") / context_.config.identifier);
}

Result<std::filesystem::path> GtkApp::app_log_dir() {
  return private_dir(xdg_dir("XDG_STATE_HOME", ".local/state") / context_.config.identifier / "logs");
}

// Settings share the data folder, so XDG_CONFIG_HOME has no effect.
Result<std::filesystem::path> GtkApp::app_config_dir() { return app_data_dir(); }

void GtkApp::exit(int code) {
  auto quit = [this, code] {
    // The code is stored before the loop is told to stop, as run returns it afterwards. The
    // process itself ends only when run's caller does.
    exit_code_ = code;
    if (loop_running_) gtk_main_quit();
  };
  if (is_main_thread()) quit();
  else (void)post_to_main(quit);
}

VoidResult GtkApp::restart() {
  auto again = []() -> VoidResult {
    logging::info(kTarget, "Restarting the application");
    if (g_argv.empty()) {
      logging::error(kTarget, "Restart failed: the program's arguments are unknown");
      return fail("Restart failed: the program's arguments are unknown");
    }
    std::vector<char*> args;
    // execv wants writable, null-terminated pointers; these point into g_argv, which stays alive
    // through the call.
    for (auto& a : g_argv) args.push_back(a.data());
    args.push_back(nullptr);
    // The new image waits for the application id this one holds until the bus frees it.
    SingleInstance::mark_restart();
    // On success this does not return: the new program replaces the process, so no destructor here
    // runs.
    execv(g_program.empty() ? "/proc/self/exe" : g_program.c_str(), args.data());
    // Still here: this instance goes on as it was.
    std::string why = std::generic_category().message(errno);
    // Takes the mark out of the environment again, so programs this instance starts later do not
    // inherit it.
    unsetenv(SingleInstance::kRestartVariable);
    logging::error(kTarget, "Restart failed: {}", why);
    return fail("Restart failed: " + why);
  };
  if (is_main_thread()) return again();
  return post_to_main([again] { (void)again(); });
}

void GtkApp::dispatch_request(GtkWebWindow& window, const std::string& body, std::function<void(std::string)> reply) {
  // Exactly one answer per request, delivered on the main thread whatever thread answers.
  struct Once {
    std::atomic<bool> answered{false};
    std::function<void(std::string)> reply;
  };
  // Copies of the responder share this record, so the first answer through whichever copy wins.
  auto once = std::make_shared<Once>();
  once->reply = std::move(reply);
  Responder respond = [this, once](Result<Json> result) {
    // Drops later answers. A command that answers and then throws, for example, has the catch
    // block's answer ignored.
    if (once->answered.exchange(true)) return;
    // The page gets {"ok":true,"value":...} or {"ok":false,"error":"..."}.
    Json answer = result ? Json{{"ok", true}, {"value", *result}} : Json{{"ok", false}, {"error", result.error()}};
    std::string text = answer.dump(-1, ' ', false, Json::error_handler_t::replace);
    auto deliver = [once, text] { once->reply(text); };
    // When the loop has ended nobody can take the answer, so the callback and what it holds are
    // released.
    if (!post_to_main(deliver)) once->reply = nullptr;
  };

  auto request = parse_bridge_request(body);
  if (!request) {
    respond(fail("Malformed request"));
    return;
  }
  // A command that throws is answered with the error and logged once; it never ends the program.
  try {
    // The catch blocks cover only what runs inside this call; work a command hands to another
    // thread must deal with its own exceptions.
    route_request(window, *request, respond);
  } catch (const std::exception& e) {
    logging::error(kTarget, "Command {} failed: {}", logging::quoted(request->cmd), logging::escape(e.what()));
    respond(fail("Command " + request->cmd + " failed: " + e.what()));
  } catch (...) {
    logging::error(kTarget, "Command {} failed", logging::quoted(request->cmd));
    respond(fail("Command " + request->cmd + " failed"));
  }
}

void GtkApp::route_request(GtkWebWindow& window, BridgeRequest& request, const Responder& respond) {
  const std::string& name = request.cmd;
  Json& args = request.args;
  const bool raw = request.raw;

  if (name.starts_with("plugin:")) {
    // The permissions decide first, also for a plugin name without a command.
    if (!context_.permissions.command_permitted(name, window.label(), window.label(), window.page_is_local())) {
      respond(fail(config::acl_refusal(name)));
      return;
    }
    auto bar = name.find('|');
    if (bar == std::string::npos) {
      respond(fail("Command " + name + " not found"));
      return;
    }
    // The 7 is the length of "plugin:". In "plugin:log|write" the bar is at 10, so the name is the
    // 3 characters from 7, "log", and the command is "write".
    std::string plugin_name = name.substr(7, bar - 7), command = name.substr(bar + 1);
    for (auto& plugin : plugins_) {
      if (plugin->name() != plugin_name) continue;
      // A false return means the plugin does not know the command. The search stops at the first
      // plugin of that name, so a second one with the same name would not be asked.
      if (plugin->handle(*this, Invocation{command, args, window.label()}, respond)) return;
      break;
    }
    respond(fail("Command " + name + " not found"));
    return;
  }

  CommandRequest command{name, args, raw, window.label(), respond};
  // True from the handler means it has taken the command and will answer through respond, perhaps
  // later and from another thread; false ends in the same "not found" as having no handler.
  if (!command_handler_ || !command_handler_(*this, command)) respond(fail("Command " + name + " not found"));
}

}  // namespace app_lib::shell
