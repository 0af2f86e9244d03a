#pragma once
// The GTK 3 + WebKitGTK implementation of the application shell.
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "config/app_context.h"
#include "shell/app.h"
#include "shell/bridge_request.h"
#include "shell/plugin.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace app_lib::shell {

class PreparedAssets;

class GtkWebWindow;

class GtkApp final : public AppHandle {
 public:
  explicit GtkApp(config::AppContext context);
  ~GtkApp() override;

  // Assembly, before run().
  void add_plugin(std::unique_ptr<Plugin> plugin);
  void set_command_handler(CommandHandler handler) { command_handler_ = std::move(handler); }
  void set_window_event_handler(WindowEventHandler handler) { window_event_handler_ = std::move(handler); }
  void set_setup(SetupHook hook) { setup_ = std::move(hook); }

  // Initialises the services, creates `main`, runs the setup step and the loop. Returns the exit
  // code, or an error when a service or the setup step failed.
  Result<int> run();

  // AppHandle
  void emit(std::string_view event, const Json& payload) override;
  void emit_to(std::string_view label, std::string_view event, const Json& payload) override;
  std::shared_ptr<Window> get_window(std::string_view label) override;
  std::vector<std::shared_ptr<Window>> windows() override;
  Result<std::shared_ptr<Window>> create_window(const WindowOptions& options) override;
  std::vector<Monitor> monitors() override;
  std::optional<Monitor> primary_monitor() override;
  Result<Point> cursor_position() override;
  bool is_main_thread() const override;
  VoidResult post_to_main(std::function<void()> task) override;
  void spawn(std::function<void()> task) override;
  Result<std::filesystem::path> app_data_dir() override;
  Result<std::filesystem::path> app_log_dir() override;
  Result<std::filesystem::path> app_config_dir() override;
  std::string product_name() const override { return context_.config.product_name; }
  std::string version() const override { return context_.config.version; }
  std::string identifier() const override { return context_.config.identifier; }
  void exit(int code) override;
  VoidResult restart() override;

  const config::AppContext& context() const { return context_; }

  // Event subscriptions of a page (the event service keeps them here so emit can skip windows
  // that do not listen).
  void add_listener(const std::string& label, const std::string& event);
  void remove_listener(const std::string& label, const std::string& event);

  // Used by the windows.
  void dispatch_request(GtkWebWindow& window, const std::string& body, std::function<void(std::string)> reply);
  // Hands a parsed request to its plugin or to the command handler.
  void route_request(GtkWebWindow& window, BridgeRequest& request, const Responder& respond);
  void on_window_event(GtkWebWindow& window, WindowEvent& event);
  void forget_window(GtkWebWindow& window);
  WebKitWebContext* web_context() const { return web_context_; }
  WebKitWebView* related_view();
  // Loads a window's page as the window opens it. The main window's page opens with its window;
  // the others once the main page has drawn its first screen (or a short time has passed), in
  // their creation order, or sooner when they are shown: all pages share one web process, and
  // their views and scripts would otherwise hold that screen back.
  void load_page(const std::string& label, WebKitWebView* view, const std::string& url);

  // Decodes the page's assets ahead, for the first `pages` loads of each (see PreparedAssets).
  void prepare_page_assets(int pages);

  // The running instance (for GTK callbacks and the restart path).
  static GtkApp* instance();

 private:
  void init_web_context();
  void defer_page(const std::shared_ptr<GtkWebWindow>& window);
  void open_deferred_pages();
  void send_event_script(const std::string& label, const std::string& event, const std::string& script);

  config::AppContext context_;
  std::unique_ptr<PreparedAssets> prepared_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandHandler command_handler_;
  WindowEventHandler window_event_handler_;
  SetupHook setup_;

  std::thread::id main_thread_;
  std::atomic<bool> loop_running_{false};
  std::atomic<bool> accepting_posts_{true};
  int exit_code_ = 0;

  std::mutex windows_mutex_;
  std::vector<std::shared_ptr<GtkWebWindow>> windows_;
  std::map<std::string, std::multiset<std::string>> listeners_;  // label -> events

  WebKitWebContext* web_context_ = nullptr;
  bool main_page_drawn_ = false;
  bool deferral_timer_started_ = false;
  std::vector<std::weak_ptr<GtkWebWindow>> deferred_pages_;

  struct Pool;
  std::unique_ptr<Pool> pool_;
};

}  // namespace app_lib::shell
