#pragma once
// One GtkWindow with one WebKitWebView on the embedded page.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"

namespace app_lib::shell {

class GtkApp;

// The scheme every page is served from; requests from any other origin are refused.
inline constexpr const char* kAppScheme = "vumo";
inline constexpr const char* kAppOrigin = "vumo://localhost";

class GtkWebWindow final : public Window {
 public:
  // Must run on the main thread. The window's page is opened now, or later with open_page().
  GtkWebWindow(GtkApp& app, const WindowOptions& options, bool open_now);
  ~GtkWebWindow() override;

  const std::string& label() const override { return label_; }
  VoidResult show() override;
  VoidResult hide() override;
  VoidResult set_focus() override;
  VoidResult unminimize() override;
  VoidResult close() override;
  Result<bool> is_visible() override;
  Result<bool> is_focused() override;
  VoidResult set_position(Point logical) override;
  VoidResult set_size(Size logical) override;
  Result<Point> outer_position() override;
  Result<Size> inner_size() override;
  Result<Size> outer_size() override;
  Result<double> scale_factor() override;
  Result<std::string> title() override;
  VoidResult set_ignore_cursor_events(bool ignore) override;
  VoidResult eval(std::string_view script) override;
  void* native_window() override { return window_; }
  // Opens the page first: whoever asks for the view needs it.
  void* native_webview() override;

  // Makes the web view and loads the page, once. A view, even one that has loaded nothing yet,
  // costs the web process that the pages share its share of the start. A script for a window whose
  // page has not opened or not yet loaded opens it and runs once it has loaded.
  void open_page();
  WebKitWebView* view() const { return view_; }
  bool is_destroyed() const { return window_ == nullptr; }
  // True when the page currently shown is one of the application's own.
  bool page_is_local() const;

  // Runs an async function body in the page and hands back its JSON text (test control only).
  void call_async(const std::string& body, std::function<void(bool ok, std::string)> done);

 private:
  // Every public operation runs on the main thread and on a live window: the hop and the check
  // are done here once, and the operations pass only their GTK calls.
  template <class F>
  auto on_main(F&& f) -> decltype(f());
  template <class F>
  auto on_live_window(F&& hook) -> decltype(hook());


  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_key(GtkWidget*, GdkEventKey*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_map(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  void run_script(const std::string& script);
  static gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer self);
  void load_page_again();
  void move_back_before_map();

  GtkApp& app_;
  std::string label_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::string page_url_;
  // Until the page's first load has finished, the scripts sent to it, in order.
  bool page_loaded_ = false;
  std::vector<std::string> waiting_scripts_;
  // What the page's view is made with.
  WindowOptions page_options_;
  // Where the window was when it was last hidden, until it is mapped again.
  std::optional<Point> position_when_hidden_;
  // Reloads after the web process died, within the current minute (a page that takes the process
  // down as it loads must not reload forever).
  gint64 reload_minute_start_ = 0;
  int reloads_this_minute_ = 0;
};

}  // namespace app_lib::shell
