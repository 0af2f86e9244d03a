#include "shell/gtk_window.h"

#include <cstring>

#include "base/logging.h"
#include "shell/bridge_script.h"
#include "shell/button_press.h"
#include "shell/gtk_app.h"
#include "shell/input_method.h"
#include "shell/main_thread.h"
#include "shell/media_permission.h"

namespace app_lib::shell {

namespace {
constexpr const char* kTarget = "app_lib::shell";

// Features that slow a hidden page down; the main window's dictation flow must keep its pace.
constexpr const char* kThrottlingFeatures[] = {"HiddenPageDOMTimerThrottling", "DOMTimersThrottling",
                                               "HiddenPageCSSAnimationSuspension"};

void disable_throttling(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    const char* id = webkit_feature_get_identifier(feature);
    for (const char* name : kThrottlingFeatures)
      if (std::strcmp(id, name) == 0) webkit_settings_set_feature_enabled(settings, feature, FALSE);
  }
  webkit_feature_list_unref(features);
}

// The page's background: the window's own colour, else white, or none on a transparent window.
GdkRGBA page_background(const WindowOptions& options) {
  if (options.background) {
    const auto& c = *options.background;
    return {c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, c[3] / 255.0};
  }
  return options.transparent ? GdkRGBA{0, 0, 0, 0} : GdkRGBA{1, 1, 1, 1};
}

// What another window uncovers of this one (a small window that goes, a menu that closes) the X
// server fills with this colour at once, before the page repaints it. Without a compositing
// manager the uncovered part would go on showing what covered it until then: a note leaving over
// the edge of this window stood cut in two, its part over the desktop gone, its part here not yet.
void fill_uncovered_with(GtkWidget* widget, gpointer colour) {
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (!gdk) return;
  // Deprecated because GTK draws its own backgrounds; this one is for the X server.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_window_set_background_rgba(gdk, static_cast<const GdkRGBA*>(colour));
  G_GNUC_END_IGNORE_DEPRECATIONS
}

bool uri_is_local(const char* uri) {
  if (!uri) return false;
  std::string_view text(uri);
  std::string prefix = std::string(kAppOrigin) + "/";
  return text == kAppOrigin || text.starts_with(prefix);
}
}  // namespace

template <class F>
auto GtkWebWindow::on_main(F&& f) -> decltype(f()) {
  using R = decltype(f());
  if (app_.is_main_thread()) return f();
  auto answer = call_on_main<R>(app_, std::function<R()>(std::forward<F>(f)));
  if (!answer) return R(std::unexpected<std::string>("The main thread is not available"));
  return std::move(*answer);
}

template <class F>
auto GtkWebWindow::on_live_window(F&& hook) -> decltype(hook()) {
  using R = decltype(hook());
  return on_main([this, &hook]() -> R {
    if (!window_) return R(std::unexpected<std::string>("The window " + label_ + " no longer exists"));
    return hook();
  });
}

GtkWebWindow::GtkWebWindow(GtkApp& app, const WindowOptions& options, bool open_now)
    : app_(app), label_(options.label), page_options_(options) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), options.title.empty() ? app.product_name().c_str() : options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), int(options.width), int(options.height));
  gtk_window_set_resizable(GTK_WINDOW(window_), options.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window_), options.decorations);
  gtk_window_set_keep_above(GTK_WINDOW(window_), options.always_on_top);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), options.skip_taskbar);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(window_), options.skip_taskbar);
  gtk_window_set_accept_focus(GTK_WINDOW(window_), options.focusable);
  gtk_window_set_focus_on_map(GTK_WINDOW(window_), options.focus && options.focusable);
  if (options.visible_on_all_workspaces) gtk_window_stick(GTK_WINDOW(window_));
  gtk_window_set_role(GTK_WINDOW(window_), label_.c_str());
  if (options.position) gtk_window_move(GTK_WINDOW(window_), int(options.position->x), int(options.position->y));

  if (options.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window_);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window_, visual);
    gtk_widget_set_app_paintable(window_, TRUE);
  }

  // Set as the window is realized, which a page opened later may come after.
  if (const GdkRGBA background = page_background(options); background.alpha >= 1) {
    g_signal_connect_data(window_, "realize", G_CALLBACK(fill_uncovered_with), new GdkRGBA(background),
                          [](gpointer data, GClosure*) { delete static_cast<GdkRGBA*>(data); }, G_CONNECT_AFTER);
  }

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(on_map), this);

  page_url_ = std::string(kAppOrigin) + "/index.html";
  if (!options.url_fragment.empty()) page_url_ += "#" + options.url_fragment;
  if (open_now) open_page();

  if (options.visible) gtk_widget_show(window_);
  else gtk_widget_realize(window_);
}

void GtkWebWindow::open_page() {
  if (view_ || !window_) return;
  content_ = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, "vumo", nullptr);
  g_signal_connect(content_, "script-message-with-reply-received::vumo", G_CALLBACK(on_message), this);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, std::getenv("VUMO_DEVTOOLS") != nullptr);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  if (page_options_.disable_background_throttling) disable_throttling(settings);
  enable_page_microphone(settings);
  // Transparent windows are drawn by the engine's compositor: its software renderer paints a
  // changed area over what the area held instead of replacing it, so on a transparent page a shadow
  // darkens frame by frame and a note that went keeps its pixels. The opaque windows keep the
  // software renderer, which shows their first screen sooner where the GPU is a software one.
  webkit_settings_set_hardware_acceleration_policy(settings, page_options_.transparent
                                                                 ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                                 : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  WebKitWebView* related = app_.related_view();
  if (related) {
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                         content_, "settings", settings, nullptr));
  } else {
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app_.web_context(),
                                         "user-content-manager", content_, "settings", settings, nullptr));
  }
  g_object_unref(settings);
  use_toplevel_input_method(view_);

  const GdkRGBA background = page_background(page_options_);
  webkit_web_view_set_background_color(view_, &background);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  answer_media_permissions(view_);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(remember_button_event), nullptr);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(remember_button_event), nullptr);

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  // A hidden window allocates its size once, as it is realized: a view added later would lay its
  // page out at no size at all until the window is first shown.
  if (gtk_widget_get_realized(window_) && !gtk_widget_get_visible(window_)) {
    GtkAllocation allocation;
    gtk_widget_get_allocation(window_, &allocation);
    gtk_widget_size_allocate(window_, &allocation);
  }
  app_.load_page(label_, view_, page_url_);
}

GtkWebWindow::~GtkWebWindow() {
  if (content_) g_object_unref(content_);
}

// GTK forgets where an unmapped window was, and the window manager places it anew when it is
// mapped again (a place asked for before the map is taken as the content's, not the frame's): a
// hidden window keeps its place by being moved back once it is mapped.
gboolean GtkWebWindow::on_map(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  if (w->position_when_hidden_) {
    gtk_window_move(GTK_WINDOW(w->window_), int(w->position_when_hidden_->x), int(w->position_when_hidden_->y));
    w->position_when_hidden_.reset();
  }
  return FALSE;
}

// Near the old place already as it maps, so the move after the map is a small one.
void GtkWebWindow::move_back_before_map() {
  if (gtk_widget_get_visible(window_) || !position_when_hidden_) return;
  gtk_window_move(GTK_WINDOW(window_), int(position_when_hidden_->x), int(position_when_hidden_->y));
}

VoidResult GtkWebWindow::show() {
  return on_live_window([&]() -> VoidResult {
    open_page();
    move_back_before_map();
    gtk_widget_show(window_);
    return {};
  });
}

VoidResult GtkWebWindow::hide() {
  return on_live_window([&]() -> VoidResult {
    if (gtk_widget_get_visible(window_)) {
      int x = 0, y = 0;
      gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
      position_when_hidden_ = Point{double(x), double(y)};
    }
    gtk_widget_hide(window_);
    return {};
  });
}

VoidResult GtkWebWindow::set_focus() {
  return on_live_window([&]() -> VoidResult {
    open_page();
    move_back_before_map();  // presenting a hidden window maps it
    gtk_window_present_with_time(GTK_WINDOW(window_), GDK_CURRENT_TIME);
    return {};
  });
}

VoidResult GtkWebWindow::unminimize() {
  return on_live_window([&]() -> VoidResult {
    gtk_window_deiconify(GTK_WINDOW(window_));
    return {};
  });
}

VoidResult GtkWebWindow::close() {
  return on_main([this]() -> VoidResult {
    if (!window_) return {};
    gtk_window_close(GTK_WINDOW(window_));
    return {};
  });
}

Result<bool> GtkWebWindow::is_visible() {
  return on_live_window([&]() -> Result<bool> {
    return bool(gtk_widget_get_visible(window_));
  });
}

Result<bool> GtkWebWindow::is_focused() {
  return on_live_window([&]() -> Result<bool> {
    return bool(gtk_window_is_active(GTK_WINDOW(window_)));
  });
}

VoidResult GtkWebWindow::set_position(Point logical) {
  return on_live_window([&]() -> VoidResult {
    // A place given wins over the place the window was hidden at.
    position_when_hidden_.reset();
    gtk_window_move(GTK_WINDOW(window_), int(logical.x), int(logical.y));
    return {};
  });
}

VoidResult GtkWebWindow::set_size(Size logical) {
  return on_live_window([&]() -> VoidResult {
    gtk_window_resize(GTK_WINDOW(window_), std::max(1, int(logical.width)), std::max(1, int(logical.height)));
    return {};
  });
}

Result<Point> GtkWebWindow::outer_position() {
  return on_live_window([&]() -> Result<Point> {
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    return Point{double(x), double(y)};
  });
}

Result<Size> GtkWebWindow::inner_size() {
  return on_live_window([&]() -> Result<Size> {
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
    return Size{double(w), double(h)};
  });
}

Result<Size> GtkWebWindow::outer_size() {
  return on_live_window([&]() -> Result<Size> {
    GdkWindow* gdk = gtk_widget_get_window(window_);
    if (gdk) {
      GdkRectangle frame;
      gdk_window_get_frame_extents(gdk, &frame);
      return Size{double(frame.width), double(frame.height)};
    }
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
    return Size{double(w), double(h)};
  });
}

Result<double> GtkWebWindow::scale_factor() {
  return on_live_window([&]() -> Result<double> {
    return double(gtk_widget_get_scale_factor(window_));
  });
}

Result<std::string> GtkWebWindow::title() {
  return on_live_window([&]() -> Result<std::string> {
    const char* t = gtk_window_get_title(GTK_WINDOW(window_));
    return std::string(t ? t : "");
  });
}

VoidResult GtkWebWindow::set_ignore_cursor_events(bool ignore) {
  return on_live_window([&]() -> VoidResult {
    GdkWindow* gdk = gtk_widget_get_window(window_);
    if (!gdk) return fail("The window " + label_ + " is not realized");
    if (ignore) {
      cairo_region_t* empty = cairo_region_create();
      gdk_window_input_shape_combine_region(gdk, empty, 0, 0);
      cairo_region_destroy(empty);
    } else {
      gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
    }
    return {};
  });
}

VoidResult GtkWebWindow::eval(std::string_view script) {
  std::string text(script);
  if (app_.is_main_thread()) {
    if (!window_) return fail("The window " + label_ + " no longer exists");
    run_script(text);
    return {};
  }
  return app_.post_to_main([this, text] { run_script(text); });
}

// Before its page has loaded a window has no document the script could act on (none at all, or
// the blank one the view starts with): the script waits for the page.
void GtkWebWindow::run_script(const std::string& script) {
  if (!window_) return;
  open_page();
  if (!view_) return;
  if (!page_loaded_) {
    waiting_scripts_.push_back(script);
    return;
  }
  webkit_web_view_evaluate_javascript(view_, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void GtkWebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  if (event != WEBKIT_LOAD_FINISHED || w->page_loaded_) return;
  w->page_loaded_ = true;
  for (const auto& script : std::exchange(w->waiting_scripts_, {})) w->run_script(script);
}

void* GtkWebWindow::native_webview() {
  if (app_.is_main_thread()) open_page();
  return view_;
}

bool GtkWebWindow::page_is_local() const { return view_ && uri_is_local(webkit_web_view_get_uri(view_)); }

void GtkWebWindow::call_async(const std::string& body, std::function<void(bool, std::string)> done) {
  struct Pending {
    std::function<void(bool, std::string)> done;
  };
  if (!view_) {
    done(false, window_ ? "the window's page is not open yet" : "window destroyed");
    return;
  }
  std::string wrapped = "return JSON.stringify(await (async () => {\n" + body + "\n})() ?? null);";
  auto* pending = new Pending{std::move(done)};
  webkit_web_view_call_async_javascript_function(
      view_, wrapped.c_str(), gssize(wrapped.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          std::string message = error ? error->message : "script failed";
          if (error) g_error_free(error);
          pending->done(false, message);
          return;
        }
        char* text = jsc_value_to_string(value);
        pending->done(true, text ? text : "null");
        g_free(text);
        g_object_unref(value);
      },
      pending);
}

gboolean GtkWebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  WindowEvent event{WindowEventKind::CloseRequested};
  w->app_.on_window_event(*w, event);
  return event.prevent_close ? TRUE : FALSE;
}

void GtkWebWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  w->window_ = nullptr;
  w->view_ = nullptr;
  WindowEvent event{WindowEventKind::Destroyed};
  w->app_.on_window_event(*w, event);
  w->app_.forget_window(*w);
}

gboolean GtkWebWindow::on_key(GtkWidget*, GdkEventKey* key, gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  // The standard application menu's accelerators: Quit and Close Window.
  if ((key->state & GDK_CONTROL_MASK) && !(key->state & (GDK_SHIFT_MASK | GDK_MOD1_MASK))) {
    if (key->keyval == GDK_KEY_q || key->keyval == GDK_KEY_Q) {
      w->app_.exit(0);
      return TRUE;
    }
    if (key->keyval == GDK_KEY_w || key->keyval == GDK_KEY_W) {
      if (w->window_) gtk_window_close(GTK_WINDOW(w->window_));
      return TRUE;
    }
  }
  return FALSE;
}

gboolean GtkWebWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  WindowEvent event{WindowEventKind::Focused};
  w->app_.on_window_event(*w, event);
  return FALSE;
}

gboolean GtkWebWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  WindowEvent event{WindowEventKind::Unfocused};
  w->app_.on_window_event(*w, event);
  return FALSE;
}

// The pages share one web process; when it dies every page would stay blank until the program
// restarts. Each window loads its page again. A load, unlike a reload, puts a page on the web
// process of the view it was created beside, so the pages share one new process as at start; a
// reload would start one for each.
void GtkWebWindow::load_page_again() {
  if (view_) webkit_web_view_load_uri(view_, page_url_.c_str());
}

void GtkWebWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                             gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                     ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                                          : "was ended";
  constexpr int kReloadsPerMinute = 3;
  const gint64 now = g_get_monotonic_time();
  if (now - w->reload_minute_start_ > G_USEC_PER_SEC * 60) {
    w->reload_minute_start_ = now;
    w->reloads_this_minute_ = 0;
  }
  if (++w->reloads_this_minute_ > kReloadsPerMinute) {
    // Dying again and again: load once more when the minute is over.
    if (w->reloads_this_minute_ == kReloadsPerMinute + 1) {
      logging::error(kTarget, "The web process of window {} {} again; loading its page again in a minute",
                     w->label_, why);
      const guint delay_ms = static_cast<guint>((w->reload_minute_start_ + G_USEC_PER_SEC * 60 - now) / 1000);
      struct Later {
        WebKitWebView* view;
        std::string url;
      };
      g_timeout_add_full(
          G_PRIORITY_DEFAULT, delay_ms,
          [](gpointer data) -> gboolean {
            auto* later = static_cast<Later*>(data);
            webkit_web_view_load_uri(later->view, later->url.c_str());
            return G_SOURCE_REMOVE;
          },
          new Later{WEBKIT_WEB_VIEW(g_object_ref(view)), w->page_url_},
          [](gpointer data) {
            auto* later = static_cast<Later*>(data);
            g_object_unref(later->view);
            delete later;
          });
    }
    return;
  }
  logging::error(kTarget, "The web process of window {} {}; loading its page again", w->label_, why);
  w->load_page_again();
}

gboolean GtkWebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  // Pages never leave the application's own origin, and never open windows of their own; links
  // to the web go through open_external_url.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !uri_is_local(uri)) {
    logging::warn(kTarget, "Refused navigation of window {} away from the application", w->label_);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

gboolean GtkWebWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  JSCContext* context = jsc_value_get_context(value);
  auto answer = [reply = webkit_script_message_reply_ref(reply),
                 context = JSC_CONTEXT(g_object_ref(context))](std::string text) mutable {
    JSCValue* result = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  };
  if (!w->page_is_local() || !jsc_value_is_string(value)) {
    answer(Json{{"ok", false}, {"error", "Requests are accepted only from the application's own pages"}}.dump());
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  std::string body(text ? text : "");
  g_free(text);
  w->app_.dispatch_request(*w, body, std::move(answer));
  return TRUE;
}

}  // namespace app_lib::shell
